// The two-way answers of SNPP (RFC 1861 level 3) as a one-way gateway gives them: a tracked SEND
// gets a message tag and a pass code, and MSTAtus with both tells how far the page got.
//
// The message tag is the id of the page in the queue; a SEND to several pagers (or a text of
// several parts) makes several pages, which all keep the same pass code: the tag is the first
// one's id, and MSTAtus takes the id of any of them. A pass code is sixteen decimal digits drawn
// from the system's random source (clients such as Net::SNPP read it as a number); a page keeps it
// in the queue, so the question may come in a later session or after a restart.
//
// MSTAtus answers 960 while the page waits or is being sent (with its time of acceptance), 880
// once the transmitter confirmed it (with the time of that attempt), 780 when it failed (the time
// of its last attempt) or expired (its expiry). The time is "YYMMDDHHMMSS+0000", in UTC. Once the
// page had an attempt, 880 and 780 end with the transmitter's answer to the last one as hex pairs
// (", answer 19 4f 4b"), or ", no answer", so that a client can show what the transmitter said. An
// unknown tag, a page no one tracks and a wrong pass code get one and the same 550, so that a
// client cannot tell which tags exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/page/page.h"

namespace kestrani {

inline constexpr char kUnknownMessageTag[] = "550 Error, Invalid Message Tag or Pass Code";

// A fresh pass code; empty when the system gave no random bytes.
std::string NewPassCode();

// Whether given is the pass code kept (never for an empty one), in a time that does not depend on
// where they differ.
bool SamePassCode(std::string_view kept, std::string_view given);

// "YYMMDDHHMMSS+0000" of a time, in UTC.
std::string TwoWayTime(UnixMs ms);

// The reply line (without CR LF) of a tracked SEND whose pages got ids (at least one).
std::string TrackedSendReply(const std::vector<std::int64_t>& ids, std::string_view passCode);

// The reply line (without CR LF) of MSTAtus for what the queue holds of the tag (nothing: no such
// page) and the attempts of that page.
std::string StatusReply(const std::optional<StoredPage>& page, const std::vector<Attempt>& attempts,
                        std::string_view passCode);

}  // namespace kestrani
