// TAP blocks: the checksum against the worked example, transparency, and a page cut in blocks.
#include "panel/tap_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrani;
using namespace kestrani::panel;

namespace {

TEST(TapBlockTest, ChecksumOfTheWorkedExample) {
  EXPECT_EQ(TapChecksum("\x02"
                        "123\r"
                        "ABC\r\x03"),
            "17;");
  // Only 7 bits of each byte count, and only the low 12 bits of the sum.
  EXPECT_EQ(TapChecksum("\x82"), "002");
  EXPECT_EQ(TapChecksum(std::string(40, '\x7f')), "3=8");  // 5080 = 0x13D8
}

TEST(TapBlockTest, ControlCharactersGoTransparently) {
  EXPECT_EQ(TapEscape("a\nb\x1a"), "a\x1aJb\x1aZ");
  EXPECT_EQ(TapEscape("plain"), "plain");
}

TEST(TapBlockTest, AShortPageIsOneBlock) {
  const std::vector<std::string> blocks = TapPageBlocks("123", "ABC", 230);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0],
            "\x02"
            "123\r"
            "ABC\r\x03");
  EXPECT_EQ(TapFramed(blocks[0], false),
            "\x02"
            "123\r"
            "ABC\r\x03"
            "17;\r");
  EXPECT_EQ(TapFramed(blocks[0], true),
            "\x02"
            "123\r"
            "ABC\r\x03"
            "17<\r");
}

TEST(TapBlockTest, AnEmptyMessageIsAnEmptyField) {
  EXPECT_EQ(TapPageBlocks("9", "", 230), std::vector<std::string>{"\x02"
                                                                  "9\r\r\x03"});
}

TEST(TapBlockTest, ALongMessageIsSplitWithUsInsideTheField) {
  const std::vector<std::string> blocks = TapPageBlocks("123", "ABCDEFG", 3);
  const std::vector<std::string> expected = {
      "\x02"
      "123\r"
      "ABC\x1f",
      "\x02"
      "DEF\x1f",
      "\x02"
      "G\r\x03"};
  EXPECT_EQ(blocks, expected);
  // A message that fills its last block exactly has no empty block after it.
  EXPECT_EQ(TapPageBlocks("1", "ABCDEF", 3).size(), 2u);
}

TEST(TapBlockTest, AnEscapePairIsNeverSplit) {
  // "AB" then LF as SUB J: three bytes do not fit after "AB" in a block of 3.
  const std::vector<std::string> blocks = TapPageBlocks("1", "AB\nC", 3);
  const std::vector<std::string> expected = {
      "\x02"
      "1\rAB\x1f",
      "\x02\x1aJ"
      "C\r\x03"};
  EXPECT_EQ(blocks, expected);
  // With one byte a block, the pair still goes whole.
  EXPECT_EQ(TapPageBlocks("1", "\n", 1), std::vector<std::string>{"\x02"
                                                                  "1\r\x1aJ\r\x03"});
}

}  // namespace
