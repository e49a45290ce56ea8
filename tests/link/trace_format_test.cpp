// The lines of the wire trace: where it goes, the step line, and bytes as hex and printable.
#include "link/trace_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrani;

namespace {

// Only the exact text "1" means standard error: " 1", "11" and even "0" name files. A null or
// empty value turns tracing off.
TEST(TraceTargetOf, UnsetOrEmptyIsOffOneIsStandardErrorAnythingElseAFile) {
  const struct {
    const char* value;
    TraceTarget target;
  } cases[] = {
      {nullptr, TraceTarget::kOff},       {"", TraceTarget::kOff},
      {"1", TraceTarget::kStandardError}, {"0", TraceTarget::kFile},
      {"11", TraceTarget::kFile},         {"/tmp/wire.log", TraceTarget::kFile},
      {" 1", TraceTarget::kFile},
  };
  for (const auto& c : cases) {
    // A null value can't be streamed, so the message shows "(unset)" in its place.
    EXPECT_EQ(TraceTargetOf(c.value), c.target) << (c.value ? c.value : "(unset)");
  }
}

// The time is written as milliseconds with three decimals, right-aligned in ten columns after one
// space. For example, 21019 µs gives "    21.019" and 123456789 µs fills the field exactly. A
// negative time is shown as 0.000.
TEST(TraceStepLine, MillisecondsWithThreeDecimalsRightAligned) {
  using std::chrono::microseconds;
  EXPECT_EQ(TraceStepLine(microseconds(0), "open COM6 /dev/ttyUSB0"),
            "trace      0.000 open COM6 /dev/ttyUSB0");
  EXPECT_EQ(TraceStepLine(microseconds(21019), "read 3 bytes"), "trace     21.019 read 3 bytes");
  EXPECT_EQ(TraceStepLine(microseconds(123456789), "close"), "trace 123456.789 close");
  EXPECT_EQ(TraceStepLine(microseconds(-5), "x"), "trace      0.000 x");
}

// Each line holds up to twelve bytes as two-digit lowercase hex, padded so the printable column
// lines up, with '.' for any byte outside 0x20..0x7E. Thirteen bytes give two lines, and no bytes
// give no lines at all.
TEST(TraceByteLines, HexAndAPrintableColumnTwelveBytesALine) {
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\x19OK", {"trace            19 4f 4b                             .OK"}},
      {"\x19R1234567\x8a"
       "Nice try \x18",
       {"trace            19 52 31 32 33 34 35 36 37 8a 4e 69  .R1234567.Ni",
        "trace            63 65 20 74 72 79 20 18              ce try ."}},
      {std::string("\x00\x1b[2J\x7f\x9b\xff ~\t\r\n", 13),
       {"trace            00 1b 5b 32 4a 7f 9b ff 20 7e 09 0d  ..[2J... ~..",
        "trace            0a                                   ."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        TraceByteLines(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
        c.lines);
  }
}

// Whatever the line brings, a trace line holds printable ASCII only and fits 80 columns with
// the "kestrani: " in front.
TEST(TraceByteLines, NoByteOutsidePrintableAsciiEverShowsAsItself) {
  // This string holds all 256 byte values, once each.
  std::string all;
  for (int value = 0; value < 256; ++value) all += static_cast<char>(value);
  const auto lines = TraceByteLines(reinterpret_cast<const unsigned char*>(all.data()), all.size());
  // Ceiling division: with twelve bytes a line, 256 bytes need 22 lines, the last holding four.
  ASSERT_EQ(lines.size(), (256 + kTraceBytesPerLine - 1) / kTraceBytesPerLine);
  for (const std::string& line : lines) {
    // The 10 is the length of the "kestrani: " prefix named above.
    EXPECT_LE(line.size() + 10, 80u) << line;
    // Where char is signed, bytes above 0x7F are negative, so they fail this range check too.
    for (const char c : line) ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << line;
  }
}

}  // namespace
