#include "gateway/snpp/hold_time.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrani;

namespace {

constexpr UnixMs kLeapDayNoon = 1709210096000;  // 2024-02-29 12:34:56 UTC
constexpr UnixMs kHourMs = UnixMs{3600} * 1000;

struct HoldCase {
  std::string text;
  UnixMs expected;
};

TEST(HoldTimeTest, ReadsStampsAndOffsets) {
  const HoldCase cases[] = {
      {"240229123456", kLeapDayNoon},        // no offset: UTC
      {"2402291234", kLeapDayNoon - 56000},  // sendpage's ten digits, seconds 0
      {"240229123456 +0000", kLeapDayNoon},  // Net::SNPP
      {"240229123456 -0500", kLeapDayNoon + 5 * kHourMs},
      {"240229123456 -5", kLeapDayNoon + 5 * kHourMs},
      {"240229123456 +1", kLeapDayNoon - kHourMs},
      {"240229123456 +10", kLeapDayNoon - 10 * kHourMs},
      {"240229123456 +0530", kLeapDayNoon - 5 * kHourMs - UnixMs{30} * 60000},
      {"  240229123456\t-0500  ", kLeapDayNoon + 5 * kHourMs},
      {"000101000000", 946684800000},   // the first day YY can name
      {"991231235959", 4102444799000},  // the last
  };
  for (const HoldCase& c : cases) {
    const auto got = ParseHoldTime(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

TEST(HoldTimeTest, RefusesWhatIsNoTime) {
  const char* const cases[] = {
      "",
      "230229120000",   // 2023 has no 29 February
      "240431120000",   // nor April a 31st
      "241301000000",   // month 13
      "240001000000",   // month 0
      "240100000000",   // day 0
      "240101240000",   // hour 24
      "240101006000",   // minute 60
      "240101000060",   // second 60
      "24010100000",    // eleven digits
      "2401010000000",  // thirteen
      "24010100",       // eight
      "24O101000000",   // a letter
      "+240101000000",
      "240101000000 0000",    // an offset needs its sign
      "240101000000 +000",    // three digits
      "240101000000 +00000",  // five
      "240101000000 +",       // a sign alone
      "240101000000 +2400",   // beyond 23:59
      "240101000000 +0060",
      "240101000000 +24",
      "240101000000 +0000 extra",
      "240101000000 +00a0",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseHoldTime(text).has_value()) << text;
}

}  // namespace
