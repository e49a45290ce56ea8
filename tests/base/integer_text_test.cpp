/*
 * Checks ParseIntegerText against a table of texts, each with the value it must give and the error
 * position it must report. A position of 0 means the text was taken; any other position is counted
 * from 1 and comes with a value of 0. The Numbers suite covers the accepted forms and the Errors
 * suite covers the refusals.
 */
#include "base/integer_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/printable.h"

using namespace kestrani;

namespace {

struct ParseCase {
  std::string text;
  std::int32_t value;
  int errorPosition;
};

// gtest looks this overload up beside ParseCase and uses it to show a case in its messages, with
// the text passed through Printable.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << Printable(c.text);
}

class IntegerTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IntegerTextTest, GivesValueAndErrorPosition) {
  const IntegerText parsed = ParseIntegerText(GetParam().text);
  EXPECT_EQ(parsed.value, GetParam().value) << '"' << GetParam().text << '"';
  EXPECT_EQ(parsed.errorPosition, GetParam().errorPosition) << '"' << GetParam().text << '"';
}

// Hex comes after $, x, X or 0x, binary after % and octal after &. Blanks and tabs before the text
// are skipped. Hex, binary and octal take any 32-bit pattern, so $FFFFFFFF gives -1 and -$FFFFFFFF
// gives 1. Leading zeros never count toward the limit.
INSTANTIATE_TEST_SUITE_P(
    Numbers, IntegerTextTest,
    ::testing::Values(
        ParseCase{"6", 6, 0}, ParseCase{"06", 6, 0}, ParseCase{"0", 0, 0}, ParseCase{"00", 0, 0},
        ParseCase{"-0", 0, 0}, ParseCase{"$0", 0, 0}, ParseCase{"+5", 5, 0}, ParseCase{"-1", -1, 0},
        ParseCase{" \t 5", 5, 0}, ParseCase{"00000008", 8, 0}, ParseCase{"$A", 10, 0},
        ParseCase{"$c", 12, 0}, ParseCase{"x5", 5, 0}, ParseCase{"X1f", 31, 0},
        ParseCase{"0x1F", 31, 0}, ParseCase{"0XfF", 255, 0}, ParseCase{"%101", 5, 0},
        ParseCase{"&17", 15, 0}, ParseCase{"-$10", -16, 0}, ParseCase{"$1FFFFF", 2097151, 0},
        ParseCase{"2147483647", 2147483647, 0}, ParseCase{"-2147483648", INT32_MIN, 0},
        ParseCase{"$FFFFFFFF", -1, 0}, ParseCase{"$80000000", INT32_MIN, 0},
        ParseCase{"-$FFFFFFFF", 1, 0}, ParseCase{"%11111111111111111111111111111111", -1, 0},
        ParseCase{"&37777777777", -1, 0}, ParseCase{"0000000000002147483647", 2147483647, 0}));

// "2147483648" fails at its tenth character, the digit that takes the value past INT32_MAX.
// "$100000000" fails at 10 because eight hex digits fill 32 bits and the ninth is character 10.
INSTANTIATE_TEST_SUITE_P(Errors, IntegerTextTest,
                         ::testing::Values(
                             // Text that ends too early: position is length + 1.
                             ParseCase{"", 0, 1}, ParseCase{"  ", 0, 3}, ParseCase{"-", 0, 2},
                             ParseCase{"$", 0, 2}, ParseCase{"0x", 0, 3}, ParseCase{"+$", 0, 3},
                             // A character that is no digit of the base.
                             ParseCase{"a", 0, 1}, ParseCase{"1a", 0, 2}, ParseCase{"6x", 0, 2},
                             ParseCase{"5 ", 0, 2}, ParseCase{"8a", 0, 2}, ParseCase{"%12", 0, 3},
                             ParseCase{"&8", 0, 2}, ParseCase{"$G", 0, 2}, ParseCase{"$-5", 0, 2},
                             ParseCase{"--5", 0, 2}, ParseCase{"\n5", 0, 1}, ParseCase{"?", 0, 1},
                             // Beyond the limit: the digit that passes it.
                             ParseCase{"2147483648", 0, 10}, ParseCase{"-2147483649", 0, 11},
                             ParseCase{"99999999999", 0, 10}, ParseCase{"$100000000", 0, 10}));

}  // namespace
