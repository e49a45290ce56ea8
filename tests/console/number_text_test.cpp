/*
 * Checks SignedText and UnsignedText, which give a number's decimal digits, and RightAligned,
 * which pads text with spaces on the left up to a width. Text that is already as long as the
 * width, or longer, is never cut. A width of zero or less leaves the text unchanged.
 */
#include "console/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace kestrani;

namespace {

struct SignedCase {
  std::int32_t value;
  int width;
  std::string text;
};

// -5 at width 4 has two characters, so two spaces go in front. INT32_MIN keeps all of its digits.
TEST(NumberText, SignedRightAligned) {
  const SignedCase cases[] = {
      {5, 2, " 5"},
      {-1, 2, "-1"},
      {123, 2, "123"},
      {7, 2, " 7"},
      {0, 2, " 0"},
      {13, 2, "13"},
      {0, 0, "0"},
      {-5, 4, "  -5"},
      {2147483647, 0, "2147483647"},
      {INT32_MIN, 0, "-2147483648"},
      {100, -3, "100"},
  };
  for (const SignedCase& c : cases) {
    EXPECT_EQ(RightAligned(SignedText(c.value), c.width), c.text)
        << c.value << " width " << c.width;
  }
}

TEST(NumberText, UnsignedHasNoSignAndAllDigits) {
  EXPECT_EQ(UnsignedText(0), "0");
  EXPECT_EQ(UnsignedText(4294967295u), "4294967295");
  EXPECT_EQ(RightAligned(UnsignedText(9), 3), "  9");
}

TEST(NumberText, TextIsPaddedNeverCut) {
  EXPECT_EQ(RightAligned("x", 2), " x");
  EXPECT_EQ(RightAligned("abc", 2), "abc");
  EXPECT_EQ(RightAligned("", 3), "   ");
  EXPECT_EQ(RightAligned("ab", 0), "ab");
}

}  // namespace
