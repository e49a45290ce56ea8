#include "gateway/http/rfc3339_time.h"

#include <cstdint>
#include <ctime>

namespace kestrani {

namespace {

// The value of text[pos, pos + count) when all digits; -1 otherwise.
int DigitsAt(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool CharAt(std::string_view text, std::size_t pos, char lower, char upper) {
  return pos < text.size() && (text[pos] == lower || text[pos] == upper);
}

// "YYYY-MM-DDTHH:MM:SS" as seconds since the epoch, the day checked against its month.
std::optional<std::int64_t> ReadDateTime(std::string_view text) {
  const int year = DigitsAt(text, 0, 4);
  const int month = DigitsAt(text, 5, 2);
  const int day = DigitsAt(text, 8, 2);
  const int hour = DigitsAt(text, 11, 2);
  const int minute = DigitsAt(text, 14, 2);
  const int second = DigitsAt(text, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  if (!CharAt(text, 4, '-', '-') || !CharAt(text, 7, '-', '-') || !CharAt(text, 10, 't', 'T') ||
      !CharAt(text, 13, ':', ':') || !CharAt(text, 16, ':', ':')) {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  const std::time_t seconds = timegm(&parts);  // normalises 31 April to 1 May: caught below
  if (parts.tm_mday != day || parts.tm_mon != month - 1) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

// The milliseconds of a fraction at pos (none when there is no '.'); pos moves past it.
std::optional<int> ReadFraction(std::string_view text, std::size_t& pos) {
  if (!CharAt(text, pos, '.', '.')) return 0;
  ++pos;
  const std::size_t start = pos;
  int ms = 0;
  for (; DigitsAt(text, pos, 1) >= 0; ++pos) {
    if (pos - start < 3) ms = ms * 10 + (text[pos] - '0');
  }
  if (pos == start) return std::nullopt;
  for (std::size_t digits = pos - start; digits < 3; ++digits) ms *= 10;
  return ms;
}

// The offset east of UTC in seconds: "Z", "+HH:MM" or "-HH:MM", and nothing after it.
std::optional<int> ReadOffset(std::string_view text, std::size_t pos) {
  if (CharAt(text, pos, 'z', 'Z')) {
    if (pos + 1 != text.size()) return std::nullopt;
    return 0;
  }
  const bool east = CharAt(text, pos, '+', '+');
  if (!east && !CharAt(text, pos, '-', '-')) return std::nullopt;
  const int hours = DigitsAt(text, pos + 1, 2);
  const int minutes = DigitsAt(text, pos + 4, 2);
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || !CharAt(text, pos + 3, ':', ':') ||
      pos + 6 != text.size()) {
    return std::nullopt;
  }
  const int seconds = hours * 3600 + minutes * 60;
  return east ? seconds : -seconds;
}

}  // namespace

std::optional<UnixMs> ParseRfc3339(std::string_view text) {
  const auto seconds = ReadDateTime(text);
  if (!seconds) return std::nullopt;
  std::size_t pos = 19;
  const auto ms = ReadFraction(text, pos);
  if (!ms) return std::nullopt;
  const auto offset = ReadOffset(text, pos);
  if (!offset) return std::nullopt;
  return (*seconds - *offset) * 1000 + *ms;
}

}  // namespace kestrani
