#include "gateway/recipients/shift_week.h"

namespace kestrani {

namespace {

bool HasDay(std::uint8_t days, int weekday) {
  return ((days >> weekday) & 1U) != 0;
}

// "Mon-Fri", "Sat,Sun", "Mon,Wed-Thu": each run of two days or more as a range.
std::string DaysText(std::uint8_t days) {
  std::string text;
  for (int day = 0; day < kDaysPerWeek; ++day) {
    if (!HasDay(days, day)) continue;
    int last = day;
    while (last + 1 < kDaysPerWeek && HasDay(days, last + 1)) ++last;
    if (!text.empty()) text += ',';
    text += WeekdayName(day);
    if (last > day) text += std::string("-") + WeekdayName(last);
    day = last;
  }
  return text;
}

}  // namespace

bool ShiftCovers(const ShiftEntry& shift, WeekMoment at) {
  if (shift.toMinute > shift.fromMinute) {
    return HasDay(shift.days, at.weekday) && at.minute >= shift.fromMinute &&
           at.minute < shift.toMinute;
  }
  const int dayBefore = (at.weekday + kDaysPerWeek - 1) % kDaysPerWeek;
  return (HasDay(shift.days, at.weekday) && at.minute >= shift.fromMinute) ||
         (HasDay(shift.days, dayBefore) && at.minute < shift.toMinute);
}

WeekMoment MomentOfWeekMinute(std::size_t minute) {
  WeekMoment moment;
  moment.weekday = static_cast<int>(minute / kMinutesPerDay);
  moment.minute = static_cast<int>(minute % kMinutesPerDay);
  return moment;
}

WeekMinutes ShiftMinutes(const ShiftEntry& shift) {
  WeekMinutes minutes;
  for (std::size_t minute = 0; minute < minutes.size(); ++minute) {
    minutes[minute] = ShiftCovers(shift, MomentOfWeekMinute(minute));
  }
  return minutes;
}

std::string ShiftText(const ShiftEntry& shift) {
  return DaysText(shift.days) + " " + MinuteText(shift.fromMinute) + "-" +
         MinuteText(shift.toMinute);
}

}  // namespace kestrani
