#include "gateway/snpp/hold_time.h"

#include <algorithm>
#include <cstdint>

namespace kestrani {

namespace {

struct CivilTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of at most a few digits that AllDigits has accepted.
int DigitsValue(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysSinceEpoch(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;  // the years here are never negative
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

std::optional<CivilTime> ParseStamp(std::string_view digits) {
  if ((digits.size() != 12 && digits.size() != 10) || !AllDigits(digits)) return std::nullopt;
  CivilTime t;
  t.year = 2000 + DigitsValue(digits.substr(0, 2));
  t.month = DigitsValue(digits.substr(2, 2));
  t.day = DigitsValue(digits.substr(4, 2));
  t.hour = DigitsValue(digits.substr(6, 2));
  t.minute = DigitsValue(digits.substr(8, 2));
  t.second = digits.size() == 12 ? DigitsValue(digits.substr(10, 2)) : 0;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month)) {
    return std::nullopt;
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

// The offset from GMT in minutes, east positive.
std::optional<int> ParseOffset(std::string_view text) {
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const std::string_view digits = text.substr(1);
  if (!AllDigits(digits)) return std::nullopt;
  int hours = 0;
  int minutes = 0;
  if (digits.size() <= 2) {
    hours = DigitsValue(digits);
  } else if (digits.size() == 4) {
    hours = DigitsValue(digits.substr(0, 2));
    minutes = DigitsValue(digits.substr(2, 2));
  } else {
    return std::nullopt;
  }
  if (hours > 23 || minutes > 59) return std::nullopt;
  const int total = hours * 60 + minutes;
  return text[0] == '-' ? -total : total;
}

std::string_view NextField(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
  return text.substr(start, pos - start);
}

}  // namespace

std::optional<UnixMs> ParseHoldTime(std::string_view text) {
  std::size_t pos = 0;
  const auto stamp = ParseStamp(NextField(text, pos));
  if (!stamp) return std::nullopt;
  const std::string_view offsetField = NextField(text, pos);
  const auto offset = offsetField.empty() ? std::optional<int>(0) : ParseOffset(offsetField);
  if (!offset || !NextField(text, pos).empty()) return std::nullopt;
  const std::int64_t days = DaysSinceEpoch(stamp->year, stamp->month, stamp->day);
  const int secondsOfDay = stamp->hour * 3600 + stamp->minute * 60 + stamp->second;
  const std::int64_t seconds = days * 86400 + secondsOfDay - std::int64_t{*offset} * 60;
  return seconds * 1000;
}

}  // namespace kestrani
