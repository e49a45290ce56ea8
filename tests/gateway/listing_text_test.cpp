// The pieces of the queue listing's lines: times in UTC, answers in hex, and message texts that
// cannot act on a terminal.
#include "gateway/common/listing_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrani {
namespace {

TEST(ListingText, TimesAreUtcToTheSecond) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtcTimeText(1798108297999), "2026-12-24T10:31:37Z");
  EXPECT_EQ(UtcTimeText(-1), "1969-12-31T23:59:59Z");
}

TEST(ListingText, AnswersAreHexPairs) {
  EXPECT_EQ(HexBytes(""), "-");
  EXPECT_EQ(HexBytes("\x19OK"), "194f4b");
  EXPECT_EQ(HexBytes(std::string("\0\xff", 2)), "00ff");
}

TEST(ListingText, TextsAreUtf8WithControlBytesWrittenOut) {
  const struct {
    std::string cp1252;
    const char* shown;
  } cases[] = {
      {"Disk full", "Disk full"},
      {"Gr\xfc\xdf \x80 5", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac 5"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"line\nnext\r", "line\\x0anext\\x0d"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"del\x7f und\x81", "del\\x7f und\\x81"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(ShownCp1252(c.cp1252), c.shown);
  }
}

}  // namespace
}  // namespace kestrani
