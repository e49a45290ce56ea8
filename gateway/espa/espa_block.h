// An ESPA 4.4.4 block as bytes and as its parts: SOH <header> STX <record> { RS <record> } ETX
// <BCC>, a record being <data identifier> US <value>. The BCC is the XOR of every byte after SOH
// up to and including ETX, in 7 bits.
//
// ParseEspaBlock takes one whole block (SOH to BCC) and either reads it or says what is wrong:
// the BCC first (a bad one is a transmission error, which the sender repeats), then its form,
// then its header (1, 2 and 3 are taken; 4, 5 and the vendors' 7 and 9 are known but not
// supported; anything else is unknown), its data identifiers (1..8, each at most once) and the
// length of each value (the call address at most 16 bytes, the message at most 128, any other
// at most kMostEspaValueBytes). A value is the sender's bytes (Latin-1 in practice) with no
// control character in it. BuildEspaBlock makes the bytes of a block; a block that parses builds
// back to the bytes it was read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrani {

inline constexpr char kEspaSoh = 0x01;
inline constexpr char kEspaStx = 0x02;
inline constexpr char kEspaEtx = 0x03;
inline constexpr char kEspaEot = 0x04;
inline constexpr char kEspaEnq = 0x05;
inline constexpr char kEspaAck = 0x06;
inline constexpr char kEspaNak = 0x15;
inline constexpr char kEspaRs = 0x1E;
inline constexpr char kEspaUs = 0x1F;

enum class EspaHeader : char {
  kCallToPager = '1',
  kStatusInformation = '2',
  kStatusRequest = '3',
};

enum class EspaField : char {
  kCallAddress = '1',
  kMessage = '2',
  kBeepCoding = '3',
  kCallType = '4',
  kTransmissions = '5',
  kPriority = '6',
  kCallStatus = '7',
  kSystemStatus = '8',
};

inline constexpr std::size_t kMostEspaCallAddressBytes = 16;
inline constexpr std::size_t kMostEspaMessageBytes = 128;
inline constexpr std::size_t kMostEspaValueBytes = 16;  // of the other data identifiers
// The longest block that can parse: every data identifier once with its longest value.
inline constexpr std::size_t kMostEspaBlockBytes =
    5 + 8 * 3 + kMostEspaCallAddressBytes + kMostEspaMessageBytes + 6 * kMostEspaValueBytes;

struct EspaRecord {
  EspaField field = EspaField::kCallAddress;
  std::string value;
};

struct EspaBlock {
  EspaHeader header = EspaHeader::kCallToPager;
  std::vector<EspaRecord> records;  // in the order sent

  // The value of a data identifier; nothing when the block has no such record.
  std::optional<std::string_view> Value(EspaField field) const;
};

enum class EspaBlockError {
  kBadBcc,             // the BCC does not match: a transmission error
  kMalformed,          // not SOH <header> STX records ETX BCC, a repeated record, a control byte
  kUnsupportedHeader,  // 4, 5, 7 or 9: known, not taken
  kUnknownHeader,      // any other header
  kUnknownField,       // a data identifier other than 1..8
  kValueTooLong,       // a value longer than its data identifier allows
};

struct EspaParse {
  std::optional<EspaBlock> block;                     // set: the block read
  EspaBlockError error = EspaBlockError::kMalformed;  // when block is not set
};

// The BCC of the bytes after SOH up to and including ETX.
char EspaBcc(std::string_view afterSoh);

EspaParse ParseEspaBlock(std::string_view bytes);
std::string BuildEspaBlock(const EspaBlock& block);

// "bad BCC", "malformed", ...: for the log.
std::string_view EspaBlockErrorName(EspaBlockError error);

}  // namespace kestrani
