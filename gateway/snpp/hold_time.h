// The time of an SNPP HOLDuntil: "YYMMDDHHMMSS", or the ten digits "YYMMDDHHMM" that HylaFAX's
// sendpage sends (seconds 0), then optionally a blank and an offset from GMT: a sign and hours
// ("+1", "-5", "+10") or hours and minutes ("+0000", "-0500", "+0530"). The time is the local
// time at that offset; without an offset it is taken as UTC. YY is 2000 + YY. Nothing for
// anything else: a field out of range (month 13, 30 February, hour 24, an offset beyond 23:59),
// a missing or extra field, a digit count other than these.
#pragma once

#include <optional>
#include <string_view>

#include "gateway/common/clock.h"

namespace kestrani {

std::optional<UnixMs> ParseHoldTime(std::string_view text);

}  // namespace kestrani
