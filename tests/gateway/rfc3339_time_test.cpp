// RFC 3339 times, as "hold_until" gives them.
#include "gateway/http/rfc3339_time.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrani;

namespace {

constexpr UnixMs kLeapDayNoon = 1709210096000;  // 2024-02-29T12:34:56Z

struct TimeCase {
  std::string text;
  UnixMs expected;
};

TEST(Rfc3339TimeTest, ReadsTimesWithOffsets) {
  const TimeCase cases[] = {
      {"2024-02-29T12:34:56Z", kLeapDayNoon},
      {"2024-02-29t12:34:56z", kLeapDayNoon},
      {"2024-02-29T12:34:56+00:00", kLeapDayNoon},
      {"2024-02-29T12:34:56-00:00", kLeapDayNoon},
      {"2024-02-29T13:34:56+01:00", kLeapDayNoon},
      {"2024-02-29T07:34:56-05:00", kLeapDayNoon},
      {"2024-02-29T18:04:56+05:30", kLeapDayNoon},
      {"2024-03-01T12:33:56+23:59", kLeapDayNoon},
      {"2024-02-29T12:33:56-00:01", kLeapDayNoon},
      {"2024-02-29T12:34:56.1Z", kLeapDayNoon + 100},
      {"2024-02-29T12:34:56.25Z", kLeapDayNoon + 250},
      {"2024-02-29T12:34:56.123456789Z", kLeapDayNoon + 123},  // beyond ms: dropped
      {"1970-01-01T00:00:00Z", 0},
      {"2000-12-31T23:59:59Z", 978307199000},
      {"2100-03-01T00:01:00+00:01", 4107542400000},
  };
  for (const TimeCase& c : cases) {
    const auto got = ParseRfc3339(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

TEST(Rfc3339TimeTest, RefusesWhatIsNoSuchTime) {
  const char* const cases[] = {
      "",
      "2024-02-29T12:34:56",        // no offset
      "2024-02-29",                 // no time
      "2024-02-29 12:34:56Z",       // a blank for the T
      "2023-02-29T12:00:00Z",       // 2023 has no 29 February
      "2024-04-31T12:00:00Z",       // nor April a 31st
      "2024-13-01T12:00:00Z",       // month 13
      "2024-00-01T12:00:00Z",       // month 0
      "2024-01-00T12:00:00Z",       // day 0
      "2024-01-01T24:00:00Z",       // hour 24
      "2024-01-01T12:60:00Z",       // minute 60
      "2024-01-01T12:00:60Z",       // second 60
      "2024-01-01T12:00:00+24:00",  // beyond 23:59
      "2024-01-01T12:00:00+01:60",
      "2024-01-01T12:00:00+0100",  // the offset needs its colon
      "2024-01-01T12:00:00+01",
      "2024-01-01T12:00:00.Z",  // a dot without digits
      "2024-01-01T12:00:00ZZ",
      "2024-01-01T12:00:00Z ",
      " 2024-01-01T12:00:00Z",
      "2024-1-01T12:00:00Z",
      "24-01-01T12:00:00Z",
      "2024/01/01T12:00:00Z",
      "2024-01-01T12:00:00+01:00x",
      "+2024-01-01T12:00:00Z",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseRfc3339(text).has_value()) << text;
}

}  // namespace
