// Call lines of both protocols as tables: the block or page each gives, and the lines refused;
// and the text made Latin-1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/call_words.h"
#include "panel/espa_block.h"
#include "panel/espa_call_line.h"
#include "panel/latin1_text.h"
#include "panel/tap_call_line.h"

using namespace kestrani;
using namespace kestrani::panel;

namespace {

struct EspaCase {
  const char* line;
  char header;
  std::vector<EspaRecord> records;
};

TEST(EspaCallLineTest, LinesGiveTheirBlocks) {
  const std::vector<EspaCase> cases = {
      {"call 550 -- CALL ME 101", '1', {{'1', "550"}, {'2', "CALL ME 101"}}},
      // The records stand in the order of their identifiers, whatever the order of the options.
      {"call 550 p=1 tx=3 type=3 beep=2 -- Fire  zone 4",
       '1',
       {{'1', "550"}, {'2', "Fire  zone 4"}, {'3', "2"}, {'4', "3"}, {'5', "3"}, {'6', "1"}}},
      {"call 17", '1', {{'1', "17"}}},
      {"call 17 --", '1', {{'1', "17"}}},
      // No byte of the framing in the text.
      {"call 17 -- a\x01\x02\x03\x1e\x1f\x7f\tb", '1', {{'1', "17"}, {'2', "a???????b"}}},
      {"call 17 -- Grüße €\r",
       '1',
       {{'1', "17"},
        {'2',
         "Gr\xfc\xdf"
         "e ?"}}},
      {"  reset\t550 ", '1', {{'1', "550"}, {'4', "1"}}},
      {"status 550", '3', {{'1', "550"}}},
  };
  for (const EspaCase& c : cases) {
    const CallLineResult result = ParseEspaCallLine(c.line);
    ASSERT_TRUE(result.ok) << c.line << ": " << result.error;
    EXPECT_EQ(result.item.kind, PanelItemKind::kBlock) << c.line;
    EXPECT_EQ(result.item.bytes, EspaBlock(c.header, c.records)) << c.line;
  }
}

TEST(EspaCallLineTest, RawBytesGoAsTheyAre) {
  const CallLineResult result = ParseEspaCallLine("raw 01370204");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.item.kind, PanelItemKind::kRaw);
  EXPECT_EQ(result.item.bytes,
            "\x01"
            "7\x02\x04");
}

TEST(EspaCallLineTest, BadLinesAreRefused) {
  const std::vector<std::string> lines = {
      "",
      "   ",
      "page 550 -- text",             // a TAP line
      "call",                         // no address
      "call -- text",                 // no address
      "call 12345678901234567 -- x",  // 17 characters
      "call 550 p=4 -- x",            // priority 1..3
      "call 550 type=0 -- x",         // type 1..3
      "call 550 beep=10 -- x",        // one digit
      "call 550 colour=red -- x",     // no such option
      "call 550 p -- x",              // no value
      "call 550 -- " + std::string(kEspaLongestText + 1, 'x'),
      "reset",
      "reset 550 551",
      "status 550 -- text",
      "raw",
      "raw 0",  // odd number of digits
      "raw zz",
  };
  for (const std::string& line : lines) {
    const CallLineResult result = ParseEspaCallLine(line);
    EXPECT_FALSE(result.ok) << line;
    EXPECT_FALSE(result.error.empty()) << line;
  }
}

TEST(TapCallLineTest, PagesAndRawBytes) {
  CallLineResult result = ParseTapCallLine("page 1234567 -- Boiler  room, é");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.item.kind, PanelItemKind::kPage);
  EXPECT_EQ(result.item.pagerId, "1234567");
  EXPECT_EQ(result.item.text, "Boiler  room, ?");  // 7 bits on the line
  result = ParseTapCallLine("page 1 -- two\nlines\x7f");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.item.text, "two\nlines?");  // the LF goes as SUB J
  result = ParseTapCallLine("raw 0d0d");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.item.kind, PanelItemKind::kRaw);
  EXPECT_EQ(result.item.bytes, "\r\r");
  for (const std::string line : {"page", "page -- x", "page 1 2 -- x", "call 550 -- x", "raw x"}) {
    EXPECT_FALSE(ParseTapCallLine(line).ok) << line;
  }
}

TEST(CallWordsTest, TheTextKeepsItsBlanks) {
  const CallWords split = SplitCallLine("call  550 --   two  spaces -- and a dash ");
  EXPECT_EQ(split.words, (std::vector<std::string>{"call", "550"}));
  EXPECT_TRUE(split.hasText);
  EXPECT_EQ(split.text, "  two  spaces -- and a dash ");
}

TEST(Latin1TextTest, Utf8BecomesOneBytePerCharacter) {
  struct Case {
    const char* utf8;
    const char* latin1;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xc3\xa9t\xc3\xa9", "\xe9t\xe9"},  // é
      {"\xc2\xa0\xc3\xbf", "\xa0\xff"},    // the ends of Latin-1
      {"\xe2\x82\xac", "?"},               // € is not in Latin-1
      {"\xf0\x9f\x94\xa5!", "?!"},         // nor is an emoji
      {"a\tb\x7f", "a\tb\x7f"},            // control characters stay
      {"\xc3", "?"},                       // cut short
      {"\xc3(", "?("},                     // no continuation
      {"\xc0\xaf", "??"},                  // an overlong form
      {"\xed\xa0\x80", "?"},               // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToLatin1(c.utf8), c.latin1) << c.utf8;
}

}  // namespace
