// What the blocks of an ESPA 4.4.4 peer mean to the gateway: a call to pager (header 1) read
// into a page request for the intake or a cancel of a call, and a status request (header 3)
// answered with a status information block (header 2).
//
// A call's address (record 1) names the recipient: the site's own table of call numbers first
// (EspaPolicy::mapCallAddress, when it is set and knows the number), then digits within the
// pager address range as that address, then a name the config knows (knowsRecipient); anything
// else is refused. Its message (record 2) is Latin-1: it is converted to UTF-8 for the intake,
// cut to fit the parts (a panel cannot say it again in fewer words); a call without one has an
// empty text, which the intake refuses. Its priority (record 6: 1 alarm, 2 high, 3 normal;
// absent: normal) is the pages' class. Its call type (record 4: 1 reset, 2 speech, 3 standard;
// absent: standard) makes it a cancel of that call address (reset) or a page. The beep coding
// (3) and the number of transmissions (5) are kept as sent. A value of record 4 or 6 that the
// standard does not list is refused, never guessed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/espa/espa_block.h"
#include "gateway/intake/page_request.h"

namespace kestrani {

struct EspaPolicy {
  // Whether a name is a pager's or a group's of the config; empty: none is.
  std::function<bool(std::string_view name)> knowsRecipient;
  // The recipient of one of the site's call numbers; empty, or nothing: the number as it is.
  std::function<std::optional<Recipient>(std::string_view callAddress)> mapCallAddress;
};

enum class EspaCallKind { kPage, kCancel };

struct EspaCall {
  EspaCallKind kind = EspaCallKind::kPage;
  std::string callAddress;    // record 1, as sent
  Recipient recipient;        // whom it pages (or whose pages a reset cancels)
  PageRequest request;        // for kPage: what to hand the intake
  std::string beepCoding;     // record 3, as sent; empty when absent
  std::string transmissions;  // record 5, as sent; empty when absent
};

enum class EspaCallRefusal {
  kNotACall,          // a block of another header
  kNoCallAddress,     // no record 1, or an empty one
  kUnknownRecipient,  // an address that is no pager address, no name of the config
  kBadPriority,       // record 6 other than 1, 2, 3
  kBadCallType,       // record 4 other than 1, 2, 3
};

struct EspaCallRead {
  std::optional<EspaCall> call;                          // set: the call read
  EspaCallRefusal refusal = EspaCallRefusal::kNotACall;  // when call is not set
};

EspaCallRead ReadEspaCall(const EspaBlock& block, const EspaPolicy& policy);

// The status of a call (record 7) and of the system (record 8), as the gateway knows them.
enum class EspaCallStatus : char { kBusy = '1', kInQueue = '2', kPaged = '3' };
struct EspaStatus {
  std::optional<EspaCallStatus> call;  // nothing: no record 7
  bool transmitterFailure = false;     // true: record 8 is 1; false: no record 8
};

// The call address a status request (header 3) asks about ("" when it names none); nothing for a
// block of another header.
std::optional<std::string> EspaStatusRequestAddress(const EspaBlock& block);

// The status information block (header 2) that answers a request about callAddress (record 1
// when not empty); nothing when it would carry no record at all.
std::optional<EspaBlock> EspaStatusInformation(std::string_view callAddress,
                                               const EspaStatus& status);

}  // namespace kestrani
