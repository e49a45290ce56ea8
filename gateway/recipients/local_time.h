// The site's wall time at a moment: the weekday and the minute of the day the clocks of the zone
// show, from the system's zone data (date/tz.h). Shifts are judged by it, so at the hour the
// clocks go forward the minutes skipped are never on duty, and at the hour they go back the
// minutes that come twice are judged alike both times.
//
// A zone is named as the zone data names it ("Europe/Berlin"); the empty name is the system's
// own zone. ZoneProblem says why a zone cannot be used; WeekMomentAt then falls back to UTC.
#pragma once

#include <optional>
#include <string>

#include "gateway/common/clock.h"

namespace kestrani {

inline constexpr int kDaysPerWeek = 7;
inline constexpr int kMinutesPerDay = 24 * 60;

struct WeekMoment {
  int weekday = 0;  // 0 Monday .. 6 Sunday
  int minute = 0;   // 0 .. 1439 after midnight
};

// The wall time of the zone at nowMs; nothing when the system does not know the zone.
std::optional<WeekMoment> LocalWeekMoment(const std::string& zone, UnixMs nowMs);

// The wall time of the zone at nowMs, or of UTC when the system does not know the zone.
WeekMoment WeekMomentAt(const std::string& zone, UnixMs nowMs);

// Why the zone cannot be used ("\"Mars/Base\" is not a zone of the system's zone data"); empty
// when it can.
std::string ZoneProblem(const std::string& zone);

// "Mon", "Tue", ... "Sun" for 0 .. 6; "HH:MM" for a minute of the day (1440: "24:00").
const char* WeekdayName(int weekday);
std::string MinuteText(int minute);

}  // namespace kestrani
