// The airtime of a page as a table: where the address stands, how the message fills codewords
// and batches, and the time at each bit rate.
#include "sim/airtime.h"

#include <gtest/gtest.h>

using namespace kestrani;

namespace {

// One expected result of PageAirtime: codewords of the page, batches, and whole milliseconds at
// the bit rate given.
struct AirtimeCase {
  const char* what;
  std::uint32_t address;
  std::size_t characters;
  unsigned bitRate;
  std::size_t pageCodewords;
  std::size_t batches;
  std::uint64_t milliseconds;
};

// Bits are 576 of preamble plus 544 per batch (a sync codeword and 16 of 32 bits). Times are
// rounded up: 1120 bits at 1200 bit/s is 933.3 ms, shown as 934. The names take an address's frame
// as its low three bits, so 1234567 = 8 × 154320 + 7 is frame 7.
const AirtimeCase kCases[] = {
    {"address alone in frame 0", 8, 0, 1200, 1, 1, 934},  // 1120 bits
    {"address alone in frame 7", 1234567, 0, 1200, 1, 1, 934},
    {"frame 7 filled to the last place", 7, 1, 1200, 2, 1, 934},
    {"frame 7 spills into a second batch", 7, 3, 1200, 3, 2, 1387},  // 1664 bits
    {"20 characters fill 7 codewords", 16, 20, 1200, 8, 1, 934},
    {"21 characters need an eighth", 16, 21, 1200, 9, 1, 934},
    {"80 characters from frame 0", 2097152, 80, 1200, 29, 2, 1387},
    {"80 characters from frame 3", 3, 80, 1200, 29, 3, 1840},  // 2208 bits
    {"80 characters from frame 7", 15, 80, 1200, 29, 3, 1840},
    {"longest page at 512", 8, 244, 512, 87, 6, 7500},  // 3840 bits
    {"longest page at 2400", 8, 244, 2400, 87, 6, 1600},
    {"short page at 2400", 9, 5, 2400, 3, 1, 467},
    {"short page at 512", 9, 5, 512, 3, 1, 2188},
};

TEST(PageAirtime, CountsCodewordsBatchesAndTime) {
  for (const AirtimeCase& c : kCases) {
    const Airtime airtime = PageAirtime(c.address, c.characters, c.bitRate);
    EXPECT_EQ(airtime.pageCodewords, c.pageCodewords) << c.what;
    EXPECT_EQ(airtime.batches, c.batches) << c.what;
    EXPECT_EQ(airtime.bits, 576 + 544 * c.batches) << c.what;
    EXPECT_EQ(airtime.milliseconds, c.milliseconds) << c.what;
  }
}

// Eight consecutive addresses cover all eight frames, so every place the address can stand stays
// within the bounds.
TEST(PageAirtime, AnEightyCharacterPageAt1200TakesAboutOneAndAHalfSeconds) {
  for (std::uint32_t address = 1000000; address < 1000008; ++address) {
    const std::uint64_t ms = PageAirtime(address, 80, 1200).milliseconds;
    EXPECT_GE(ms, 1350u) << address;
    EXPECT_LE(ms, 1850u) << address;
  }
}

// Only 512, 1200 and 2400 pass; neighbouring values and common serial rates are refused.
TEST(IsPocsagBitRate, TakesOnlyTheThreeRates) {
  for (unsigned long rate : {512ul, 1200ul, 2400ul}) EXPECT_TRUE(IsPocsagBitRate(rate)) << rate;
  for (unsigned long rate : {0ul, 511ul, 600ul, 1201ul, 4800ul, 9600ul}) {
    EXPECT_FALSE(IsPocsagBitRate(rate)) << rate;
  }
}

}  // namespace
