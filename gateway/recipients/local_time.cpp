#include "gateway/recipients/local_time.h"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <exception>

#include "gateway/common/printable_text.h"

namespace kestrani {

namespace {

using Milliseconds = std::chrono::milliseconds;

// The zone, or nullptr (and why) when the zone data has none of that name. The library throws
// for an unknown zone, and for a zone file it cannot read when the zone is first used.
const date::time_zone* FindZone(const std::string& zone, std::string& why) {
  try {
    return zone.empty() ? date::current_zone() : date::locate_zone(zone);
  } catch (const std::exception& fault) {
    why = fault.what();
  }
  return nullptr;
}

WeekMoment MomentOf(date::local_time<Milliseconds> local) {
  const date::local_days day = date::floor<date::days>(local);
  WeekMoment moment;
  moment.weekday = static_cast<int>(date::weekday(day).iso_encoding()) - 1;
  moment.minute = static_cast<int>(date::floor<std::chrono::minutes>(local - day).count());
  return moment;
}

}  // namespace

std::optional<WeekMoment> LocalWeekMoment(const std::string& zone, UnixMs nowMs) {
  std::string why;
  const date::time_zone* found = FindZone(zone, why);
  if (found == nullptr) return std::nullopt;
  const date::sys_time<Milliseconds> at{Milliseconds{nowMs}};
  try {
    return MomentOf(found->to_local(at));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

WeekMoment WeekMomentAt(const std::string& zone, UnixMs nowMs) {
  if (const std::optional<WeekMoment> local = LocalWeekMoment(zone, nowMs)) return *local;
  const date::sys_time<Milliseconds> at{Milliseconds{nowMs}};
  return MomentOf(date::local_time<Milliseconds>{at.time_since_epoch()});
}

std::string ZoneProblem(const std::string& zone) {
  std::string why;
  if (FindZone(zone, why) != nullptr && LocalWeekMoment(zone, 0)) return {};
  if (zone.empty()) return "the system's zone cannot be told (" + why + "): set timezone";
  return "\"" + PrintableAscii(zone) + "\" is not a zone of the system's zone data";
}

const char* WeekdayName(int weekday) {
  static const char* const kNames[kDaysPerWeek] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return weekday >= 0 && weekday < kDaysPerWeek ? kNames[weekday] : "?";
}

std::string MinuteText(int minute) {
  if (minute < 0 || minute > kMinutesPerDay) return "?";
  const int hour = minute / 60;
  const int rest = minute % 60;
  const char text[] = {static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10), ':',
                       static_cast<char>('0' + rest / 10), static_cast<char>('0' + rest % 10)};
  return std::string(text, sizeof text);
}

}  // namespace kestrani
