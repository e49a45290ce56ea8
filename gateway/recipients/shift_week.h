// A group's shift as moments of the week: whether it covers a moment of the site's wall time,
// every minute of the week it covers, and its text as the check shows it.
//
// A shift covers, on each of its days, the minutes from its start; one whose end is not after
// its start (from == to: 24 hours) goes on past midnight and covers the early hours of the day
// after each of its days until its end. Pure.
#pragma once

#include <bitset>
#include <string>

#include "gateway/config/config.h"
#include "gateway/recipients/local_time.h"

namespace kestrani {

// One bit per minute of the week, from Monday 00:00.
using WeekMinutes = std::bitset<static_cast<std::size_t>(kDaysPerWeek) * kMinutesPerDay>;

bool ShiftCovers(const ShiftEntry& shift, WeekMoment at);

WeekMinutes ShiftMinutes(const ShiftEntry& shift);

// The moment of a bit of WeekMinutes.
WeekMoment MomentOfWeekMinute(std::size_t minute);

// "Mon-Fri 08:00-18:00", "Sat,Sun 18:00-08:00": the days as runs of days in the week's order.
std::string ShiftText(const ShiftEntry& shift);

}  // namespace kestrani
