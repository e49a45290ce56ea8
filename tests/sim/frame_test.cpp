/*
 * Checks the simulator's frame rules. CheckFrame judges one whole frame and gives a verdict:
 * whether it is well formed, the problem if not, and the address and message. FrameCollector cuts
 * a byte stream into frames and keeps any unended tail between calls. FrameReport and QuotedBytes
 * turn a frame and its verdict into printed lines. Each expected problem text is compared exactly,
 * so any change to the checker's wording fails these tests.
 */
#include "sim/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/frame_report.h"

using namespace kestrani;

using namespace std::string_literals;

namespace {

TEST(CheckFrame, JudgesFramesByTheirParts) {
  // The start byte, the letter, seven digits and the separator make 10 bytes. Adding 244 message
  // bytes and the end byte gives 255, the largest frame accepted here.
  const std::string longest = "\x19R1234567\x8a"s + std::string(244, 'm') + "\x18";
  // The same 10-byte head with 245 message bytes reaches 255 bytes with no end byte, so the
  // checker must give up at the limit instead of reading on.
  const std::string tooLong = "\x19R1234567\x8a"s + std::string(245, 'm');
  const struct {
    std::string frame;
    std::string problem;  // empty: well formed
    // For a malformed frame the address and message are expected to be empty, not partly filled.
    std::string address;
    std::string message;
  } cases[] = {
      {"\x19R1234567\x8aNice try \x18"s, "", "1234567", "Nice try "},
      {"\x19R0000008\x8a\x18"s, "", "0000008", ""},
      {"\x19R2097151\x8a\x19\x8a\x00\xff\r\n\x18"s, "", "2097151", "\x19\x8a\x00\xff\r\n"s},
      {longest, "", "1234567", std::string(244, 'm')},
      {"R1234567\x8aHi\x18"s, "no start byte 0x19", "", ""},
      {"\x00\x19R1234567\x8aHi\x18"s, "no start byte 0x19", "", ""},
      {"\x18"s, "no start byte 0x19", "", ""},
      {tooLong, "no end byte 0x18 within 255 bytes", "", ""},
      {"\x19R1234567\x8aHi"s, "no end byte 0x18", "", ""},
      {"\x19\x18"s, "no letter R after the start byte", "", ""},
      {"\x19X1234567\x8aHi\x18"s, "no letter R after the start byte", "", ""},
      {"\x19R1234567Hi\x18"s, "no separator 0x8A", "", ""},
      {"\x19R123456\x8aHi\x18"s, "address field not 7 digits", "", ""},
      {"\x19R00000008\x8aHi\x18"s, "address field not 7 digits", "", ""},
      {"\x19R00000+8\x8aHi\x18"s, "address field not 7 digits", "", ""},
      {"\x19R$1FFFFF\x8aHi\x18"s, "address field not 7 digits", "", ""},
      {"\x19R\x8aHi\x18"s, "address field not 7 digits", "", ""},
  };
  for (const auto& c : cases) {
    // Names a failing case by its bytes in hex, since most of these frames hold unprintable bytes.
    SCOPED_TRACE(HexBytes(c.frame));
    const FrameVerdict verdict = CheckFrame(c.frame);
    EXPECT_EQ(verdict.wellFormed, c.problem.empty());
    EXPECT_EQ(verdict.problem, c.problem);
    EXPECT_EQ(verdict.address, c.address);
    EXPECT_EQ(verdict.message, c.message);
  }
}

TEST(FrameCollector, CutsTheStreamAtEndBytesAndAfter255Bytes) {
  FrameCollector collector;
  EXPECT_TRUE(collector.Add("\x19R12").empty());
  EXPECT_TRUE(collector.HasUnfinished());
  EXPECT_EQ(collector.Add("34567\x8aHi\x18\x19R7654321\x8a\x18junk"),
            (std::vector<std::string>{"\x19R1234567\x8aHi\x18", "\x19R7654321\x8a\x18"}));
  EXPECT_EQ(collector.TakeUnfinished(), "junk");
  EXPECT_FALSE(collector.HasUnfinished());

  const std::vector<std::string> frames = collector.Add(std::string(256, 'x'));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], std::string(255, 'x'));
  EXPECT_EQ(collector.TakeUnfinished(), "x") << "the 256th byte begins the next frame";
}

TEST(FrameReport, ShowsTheBytesInHexAndTheFieldsDecoded) {
  const std::string good = "\x19R1234567\x8aNice try \x18";
  EXPECT_EQ(FrameReport(good, CheckFrame(good)),
            (std::vector<std::string>{
                "frame: 19 52 31 32 33 34 35 36 37 8a 4e 69 63 65 20 74 72 79 20 18",
                "address: 1234567", "message: \"Nice try \""}));
  const std::string bad = "\x19R12\x8a\x18";
  EXPECT_EQ(FrameReport(bad, CheckFrame(bad)),
            (std::vector<std::string>{"frame: 19 52 31 32 8a 18",
                                      "malformed: address field not 7 digits"}));
}

TEST(QuotedBytes, KeepsEveryByteVisibleAndHarmless) {
  EXPECT_EQ(QuotedBytes(""), "\"\"");
  EXPECT_EQ(QuotedBytes(" ~"), "\" ~\"");
  EXPECT_EQ(QuotedBytes("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(QuotedBytes("\x1b[2J\r\n\x7f\x80\xff\x00"s),
            "\"\\x1b[2J\\x0d\\x0a\\x7f\\x80\\xff\\x00\"");
}

}  // namespace
