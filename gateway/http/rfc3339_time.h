// A time as RFC 3339 writes it, for the HTTP front end's "hold_until":
// "2026-12-17T10:31:37Z", "2026-12-17T11:31:37+01:00", "2026-12-17T10:31:37.250Z".
// The date, 'T' (or 't'), the time to the second, optionally a fraction (its first three digits
// count, the rest are dropped), then 'Z' (or 'z') or an offset +HH:MM / -HH:MM up to 23:59.
// Nothing for anything else: no offset, a field out of range (30 February, hour 24, second 60),
// a blank, a missing or an extra character. Pure.
#pragma once

#include <optional>
#include <string_view>

#include "gateway/common/clock.h"

namespace kestrani {

std::optional<UnixMs> ParseRfc3339(std::string_view text);

}  // namespace kestrani
