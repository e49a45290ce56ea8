/*
 * Checks RawSettings against a cooked termios whose flags are set by hand. The input side clears
 * echo, canonical lines, signals and CR and flow translation, and makes a read return after one
 * byte with no timer. The output side clears only output post-processing, and flags that raw mode
 * does not need are kept.
 */
#include "console/terminal_mode.h"

#include <gtest/gtest.h>

using namespace kestrani;

namespace {

// VMIN 0 and VTIME 5 differ from the raw values 1 and 0, so the test sees RawSettings set both.
termios Cooked() {
  termios t{};
  t.c_iflag = ICRNL | IXON | BRKINT | IXOFF;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD;
  t.c_lflag = ECHO | ECHOE | ECHONL | ICANON | ISIG | IEXTEN;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 5;
  return t;
}

TEST(RawSettings, InputSideStopsEchoLinesSignalsAndTranslation) {
  // Only the first flag is set here, so the output and control flags must come back exactly as
  // given.
  const termios raw = RawSettings(Cooked(), true, false);
  EXPECT_EQ(raw.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | BRKINT), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_EQ(raw.c_oflag, Cooked().c_oflag);
  EXPECT_EQ(raw.c_cflag, Cooked().c_cflag);
  EXPECT_NE(raw.c_iflag & IXOFF, 0u);  // what raw mode does not need stays as it was
}

TEST(RawSettings, OutputSideStopsPostProcessingOnly) {
  const termios raw = RawSettings(Cooked(), false, true);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_lflag, Cooked().c_lflag);
  EXPECT_EQ(raw.c_iflag, Cooked().c_iflag);
}

}  // namespace
