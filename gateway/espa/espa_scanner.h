// The bytes of an ESPA 4.4.4 line read into what the link procedure acts on: EOT, ACK, NAK (with
// the digit some systems put before it), a station's "<address> ENQ" (and whether EOT came
// right before it: a poll always follows an EOT), and whole blocks from SOH to their BCC. Any
// other byte is noise and is passed over; an SOH starts a block afresh, so noise before a block
// does not lose it, and EOT, ENQ, ACK or NAK inside a block (where none can stand) ends what was
// noise and is taken as itself. The byte after ETX is the BCC, whatever it is (SOH too). A block
// longer than kMostEspaBlockBytes is not kept: it is reported as overlong once, and its bytes up to
// the next SOH, EOT or ENQ are passed over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "gateway/espa/espa_block.h"

namespace kestrani {

struct EspaToken {
  enum class Kind { kEot, kAck, kNak, kEnquiry, kBlock, kOverlong };
  Kind kind = Kind::kEot;
  char station = 0;       // kEnquiry: the address before ENQ; kNak: the digit before it, or 0
  bool afterEot = false;  // kEnquiry: EOT came right before the address
  std::string block;      // kBlock: SOH to BCC
};

class EspaScanner {
 public:
  // Takes one byte; the token it ends, if it ends one.
  std::optional<EspaToken> Take(char byte);

 private:
  std::optional<EspaToken> TakeOutside(char byte);
  std::optional<EspaToken> TakeInBlock(char byte);

  enum class Where { kOutside, kBlock, kBcc, kOverlong };
  Where where_ = Where::kOutside;
  std::string block_;
  char last_ = 0;    // the byte before, outside blocks
  char before_ = 0;  // the byte before that
};

}  // namespace kestrani
