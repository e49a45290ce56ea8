#include "base/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

using namespace kestrani;

namespace {

TEST(ParseDecimal, TakesPlainDigitsWithinTheLimits) {
  constexpr std::uint64_t kNone = UINT64_MAX;  // stands for "refused" in the table
  const struct {
    const char* text;
    std::uint64_t largest;
    std::size_t mostDigits;
    std::uint64_t value;
  } cases[] = {
      {"0", 600000, 6, 0},
      {"600000", 600000, 6, 600000},
      {"600001", 600000, 6, kNone},   // beyond the largest
      {"0600000", 600000, 6, kNone},  // more digits than allowed, though the value fits
      {"000042", 600000, 6, 42},      // leading zeros are digits like any other
      {"", 600000, 6, kNone},
      {"+5", 600000, 6, kNone},
      {"-5", 600000, 6, kNone},
      {" 5", 600000, 6, kNone},
      {"5 ", 600000, 6, kNone},
      {"0x10", 600000, 6, kNone},
      {"1e3", 600000, 6, kNone},
      {"9999999999999999999", UINT64_MAX - 1, 19, 9999999999999999999u},
      {"99999999999999999999", UINT64_MAX - 1, 25, kNone},  // 20 digits would overflow
  };
  for (const auto& c : cases) {
    const std::optional<std::uint64_t> got = ParseDecimal(c.text, c.largest, c.mostDigits);
    if (c.value == kNone) {
      EXPECT_FALSE(got.has_value()) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(got, std::optional<std::uint64_t>(c.value)) << '"' << c.text << '"';
    }
  }
}

}  // namespace
