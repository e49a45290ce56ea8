// ESPA 4.4.4 blocks as the panel sends and reads them.
//
//   SOH header STX record { RS record } ETX BCC,   record = id US value
//
// EspaBcc is the XOR of every byte after SOH up to and including ETX, in 7 bits. EspaBlock builds
// a whole block from a header and its records. EspaBlockReader takes the bytes of the line one at
// a time once an SOH has been seen and tells when a block is complete, whether its BCC is right,
// and its header and records; a block longer than kEspaLongestBlock bytes is dropped, so hostile
// input never grows it. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrani::panel {

namespace espa {
inline constexpr char kSoh = 0x01;
inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEot = 0x04;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;
inline constexpr char kRs = 0x1E;
inline constexpr char kUs = 0x1F;
}  // namespace espa

inline constexpr std::size_t kEspaLongestBlock = 1024;

using EspaRecord = std::pair<char, std::string>;  // data identifier, value

// The BCC of the bytes after SOH up to and including ETX.
char EspaBcc(std::string_view afterSohThroughEtx);

std::string EspaBlock(char header, const std::vector<EspaRecord>& records);

struct EspaReceivedBlock {
  bool bccRight = false;
  std::string header;
  std::vector<EspaRecord> records;  // records without US are left out
};

class EspaBlockReader {
 public:
  enum class Step { kMore, kComplete, kDropped };

  // Starts a block: called for the SOH.
  void Begin();
  bool Active() const { return active_; }

  // The next byte after the SOH; with kComplete, Block() holds the block.
  Step Take(char byte);
  const EspaReceivedBlock& Block() const { return block_; }

 private:
  bool active_ = false;
  bool awaitingBcc_ = false;
  std::string body_;  // after SOH through ETX
  EspaReceivedBlock block_;
};

// The header and records of a block body (after SOH through ETX); the BCC is not looked at.
EspaReceivedBlock ParseEspaBody(std::string_view body);

}  // namespace kestrani::panel
