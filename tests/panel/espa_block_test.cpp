// ESPA blocks: the BCC against the worked example, a whole call block, and the reader on good,
// bad and endless input.
#include "panel/espa_block.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrani;
using namespace kestrani::panel;

namespace {

// Feeds a block (from its SOH) to a reader; the step of the last byte.
EspaBlockReader::Step Feed(EspaBlockReader& reader, const std::string& block) {
  // Begin stands in for the SOH, so the loop starts at index 1. Calling Begin again reuses the
  // same reader for the next block.
  reader.Begin();
  EspaBlockReader::Step step = EspaBlockReader::Step::kMore;
  // Only the step of the last byte is returned; the steps before it are dropped.
  for (std::size_t i = 1; i < block.size(); ++i) step = reader.Take(block[i]);
  return step;
}

// The BCC is the XOR of every byte after SOH up to and including ETX. Traced through:
// 0x31^0x02=0x33, ^0x31=0x02, ^0x1f=0x1d, ^0x41=0x5c, ^0x03=0x5f.
TEST(EspaBlockTest, BccOfTheWorkedExample) {
  EXPECT_EQ(EspaBcc("1\x02"
                    "1\x1f"
                    "A\x03"),
            '\x5f');
  // EspaBlock puts SOH in front of the header, STX before the records and ETX after them, then
  // appends the BCC.
  EXPECT_EQ(EspaBlock('1', {{'1', "A"}}),
            "\x01"
            "1\x02"
            "1\x1f"
            "A\x03\x5f");
}

TEST(EspaBlockTest, BccKeepsSevenBitsOfLatin1Text) {
  // 0xFC alone would set the eighth bit of the XOR.
  const std::string body =
      "1\x02"
      "2\x1f\xfc\x03";
  // The XOR is masked to seven bits, so the eighth bit set by 0xFC never reaches the BCC.
  EXPECT_EQ(EspaBcc(body), static_cast<char>((0x31 ^ 0x02 ^ 0x32 ^ 0x1f ^ 0xfc ^ 0x03) & 0x7f));
}

TEST(EspaBlockTest, TheSampleCallReadsBackRecordByRecord) {
  const std::string block = EspaBlock(
      '1', {{'1', "550"}, {'2', "CALL ME 101"}, {'3', "3"}, {'4', "3"}, {'5', "3"}, {'6', "3"}});
  // The first twelve bytes show 0x1f between a record's identifier and its value, and 0x1e between
  // records.
  EXPECT_EQ(block.substr(0, 12),
            "\x01"
            "1\x02"
            "1\x1f"
            "550\x1e"
            "2\x1f"
            "C");
  EspaBlockReader reader;
  ASSERT_EQ(Feed(reader, block), EspaBlockReader::Step::kComplete);
  EXPECT_TRUE(reader.Block().bccRight);
  EXPECT_EQ(reader.Block().header, "1");
  ASSERT_EQ(reader.Block().records.size(), 6u);
  EXPECT_EQ(reader.Block().records[1], (EspaRecord{'2', "CALL ME 101"}));
  // Once a block is complete the reader stops being active, and the next block needs Begin.
  EXPECT_FALSE(reader.Active());
}

TEST(EspaBlockTest, AWrongBccIsToldAndTheParityBitIsIgnored) {
  std::string block = EspaBlock('2', {{'1', "550"}, {'7', "3"}});
  EspaBlockReader reader;
  // The block still counts as right with the top bit set, so only seven bits of the received BCC
  // are compared.
  block.back() = static_cast<char>(block.back() | 0x80);  // the same BCC with a parity bit
  ASSERT_EQ(Feed(reader, block), EspaBlockReader::Step::kComplete);
  EXPECT_TRUE(reader.Block().bccRight);
  // Flipping the low bit makes the BCC wrong. The block still completes and reports the error
  // through bccRight; it is not dropped.
  block.back() = static_cast<char>(block.back() ^ 0x01);
  ASSERT_EQ(Feed(reader, block), EspaBlockReader::Step::kComplete);
  EXPECT_FALSE(reader.Block().bccRight);
}

TEST(EspaBlockTest, ABlockWithoutEndIsDroppedAtTheBound) {
  EspaBlockReader reader;
  reader.Begin();
  EspaBlockReader::Step step = EspaBlockReader::Step::kMore;
  std::size_t taken = 0;
  // The tenfold limit ends the loop only if the reader never drops the block.
  while (step == EspaBlockReader::Step::kMore && taken < 10 * kEspaLongestBlock) {
    step = reader.Take('x');
    ++taken;
  }
  EXPECT_EQ(step, EspaBlockReader::Step::kDropped);
  // The drop comes on exactly kEspaLongestBlock bytes taken after Begin.
  EXPECT_EQ(taken, kEspaLongestBlock);
  EXPECT_FALSE(reader.Active());
}

TEST(EspaBlockTest, ASecondSohStartsTheBlockAgain) {
  EspaBlockReader reader;
  reader.Begin();
  for (const char c : std::string("1\x02"
                                  "1\x1f"))
    reader.Take(c);
  const std::string block = EspaBlock('2', {{'8', "1"}});
  // A SOH in mid-block starts over. The partial header and record are thrown away, and only the
  // second block is read: header "2", with a right BCC.
  EspaBlockReader::Step step = reader.Take('\x01');
  for (std::size_t i = 1; i < block.size(); ++i) step = reader.Take(block[i]);
  ASSERT_EQ(step, EspaBlockReader::Step::kComplete);
  EXPECT_TRUE(reader.Block().bccRight);
  EXPECT_EQ(reader.Block().header, "2");
}

}  // namespace
