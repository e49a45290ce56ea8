/*
 * Checks how a wait bound in milliseconds is read, and how a refusal of it is explained.
 */
#include "app/wait_bound.h"

#include <gtest/gtest.h>

using namespace kestrani;

namespace {

// Only plain decimal digits are taken, leading zeros included, from 0 to 600000. A sign, a blank,
// a unit, a fraction, a hexadecimal form or a number too long to fit is refused.
TEST(WaitBoundTest, TakesPlainDecimalMillisecondsFromZeroTo600000) {
  const struct {
    const char* text;
    std::optional<std::int32_t> ms;
  } cases[] = {
      {"0", 0},       {"3000", 3000},  {"600000", 600000}, {"000250", 250},
      {"600001", {}}, {"9999999", {}}, {"", {}},           {"-1", {}},
      {"+5", {}},     {" 5", {}},      {"5 ", {}},         {"2s", {}},
      {"0x10", {}},   {"1e3", {}},     {"12.5", {}},       {"99999999999", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseWaitBound(c.text), c.ms) << '"' << c.text << '"';
  }
}

// Control bytes and the backslash appear as \xHH inside the quotes. The ending names the default:
// a count of milliseconds, no bound for kNoAnswerBound, or no wait for 0.
TEST(WaitBoundTest, ReasonShowsTheValueWithoutControlBytesAndTheDefault) {
  EXPECT_EQ(RefusedWaitBoundReason("KESTRANI_ANSWER_WAIT", "2s", 3000),
            "KESTRANI_ANSWER_WAIT=\"2s\" is not a number of milliseconds from 0 to "
            "600000; waiting 3000 ms");
  EXPECT_EQ(RefusedWaitBoundReason("KESTRANI_ANSWER_WAIT", "\x1b[2J\\", kNoAnswerBound),
            "KESTRANI_ANSWER_WAIT=\"\\x1B[2J\\x5C\" is not a number of milliseconds "
            "from 0 to 600000; the wait has no bound");
  EXPECT_EQ(RefusedWaitBoundReason("KESTRANI_PORT_WAIT", "-1", 0),
            "KESTRANI_PORT_WAIT=\"-1\" is not a number of milliseconds from 0 to 600000; no wait");
}

}  // namespace
