#include "gateway/intake/page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/printable.h"

using namespace kestrani;

namespace {

struct ConversionCase {
  std::string bytes;
  std::string cp1252;
};

TEST(MessageBytesToCp1252Test, TakesUtf8AsUtf8AndTheRestAsWindows1252) {
  const ConversionCase cases[] = {
      {"Disk full on db1", "Disk full on db1"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e",
       "Gr\xfc\xdf"
       "e"},  // Grüße in UTF-8
      {"Gr\xfc\xdf"
       "e",
       "Gr\xfc\xdf"
       "e"},                                       // the same in Windows-1252
      {"\xe2\x82\xac 5 \x80 5", "\x80 5 \x80 5"},  // € in UTF-8, then in Windows-1252
      {"\xc3\xbc\xfc", "\xfc\xfc"},                // both in one text, sequence by sequence
      {"\xe2\x80\x9cq\xe2\x80\x9d", "\x93q\x94"},  // “q”
      {"\xe4\xb8\xad", "?"},                       // 中: no place in Windows-1252
      {"\xf0\x9f\x94\xa5!", "?!"},                 // an emoji, four bytes, one '?'
      {"\xc2\x85", "?"},                           // U+0085, a C1 control
      {"\x81\x8d\x8f\x90\x9d", "?????"},           // the undefined bytes
      {"\xe2\x82", "\xe2\x82"},                    // a sequence cut short: two bytes of 1252
      {"\xc0\x80", "\xc0\x80"},                    // an overlong NUL is no NUL
      {"\xed\xa0\x80", "\xed\xa0\x80"},            // a surrogate: Windows-1252 bytes
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(MessageBytesToCp1252(c.bytes), c.cp1252) << Printable(c.bytes);
  }
}

TEST(MessageBytesToCp1252Test, LeavesNoControlByteInThePage) {
  const std::string bytes(
      "a\tb\x00"
      "c\x18\x19\r\n\x1b\x7f"
      "d",
      12);
  EXPECT_EQ(MessageBytesToCp1252(bytes), "a b?c??????d");
  for (int byte = 0; byte < 0x20; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(MessageBytesToCp1252(one), byte == '\t' ? " " : "?") << byte;
  }
}

// n words of the given length, separated by one blank.
std::string Words(std::size_t n, std::size_t length, char letter = 'w') {
  std::string text;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) text += ' ';
    text.append(length, static_cast<char>(letter + k % 3));
  }
  return text;
}

// The pages' texts without their "(k/n) " prefixes, each checked against the frame's room.
std::vector<std::string> Bodies(const std::vector<std::string>& pages) {
  std::vector<std::string> bodies;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const std::string prefix =
        "(" + std::to_string(k + 1) + "/" + std::to_string(pages.size()) + ") ";
    EXPECT_LE(pages[k].size(), kMessageRoom) << k;
    EXPECT_EQ(pages[k].substr(0, prefix.size()), prefix) << k;
    bodies.push_back(pages[k].substr(prefix.size()));
  }
  return bodies;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

TEST(SplitIntoPagesTest, KeepsAPageThatFitsAsItIs) {
  const std::string text(kMessageRoom, 'x');
  EXPECT_EQ(SplitIntoPages(text), std::vector<std::string>{text});
  EXPECT_EQ(SplitIntoPages("  two  blanks "), std::vector<std::string>{"  two  blanks "});
  EXPECT_FALSE(SplitIntoPages("").has_value());
}

TEST(SplitIntoPagesTest, CutsOneByteTooManyIntoTwoPagesAtABlank) {
  const std::string text = Words(49, 4);  // 49 * 5 - 1 = 244 bytes
  ASSERT_EQ(text.size(), kMessageRoom);
  const std::string longer = text + "z";  // the last word one letter longer
  const auto pages = SplitIntoPages(longer);
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->size(), 2U);
  const auto bodies = Bodies(*pages);
  EXPECT_EQ(Joined(bodies), longer);  // cut at a blank: no word broken, none lost
  EXPECT_EQ(bodies[0].back(), longer[bodies[0].size() - 1]);
  EXPECT_NE(bodies[0].back(), ' ');
}

TEST(SplitIntoPagesTest, FillsAPageToTheLastByte) {
  // A word of exactly the room beside the prefix, then a blank: a page of 244 bytes.
  const std::string word(kMessageRoom - 6, 'x');
  const auto pages = SplitIntoPages(word + " y" + std::string(10, ' '));
  ASSERT_TRUE(pages.has_value());
  EXPECT_EQ(*pages, (std::vector<std::string>{"(1/2) " + word, "(2/2) y"}));
  EXPECT_EQ((*pages)[0].size(), kMessageRoom);
}

TEST(SplitIntoPagesTest, CutsAWordLongerThanAPageWhereThePageEnds) {
  const std::string word(kMessageRoom + 1, 'x');
  const auto pages = SplitIntoPages(word);
  ASSERT_TRUE(pages.has_value());
  EXPECT_EQ(*pages, (std::vector<std::string>{"(1/2) " + std::string(kMessageRoom - 6, 'x'),
                                              "(2/2) " + std::string(7, 'x')}));
}

TEST(SplitIntoPagesTest, TakesExactlyFourPagesAndRefusesFive) {
  // 23 words of nine letters (229 bytes) fill a page; a 24th (239) does not.
  const std::string four = Words(kMostParts * 23, 9);
  const auto pages = SplitIntoPages(four);
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->size(), kMostParts);
  EXPECT_EQ(Joined(Bodies(*pages)), four);
  EXPECT_FALSE(SplitIntoPages(four + " " + std::string(9, 'x')).has_value());
  EXPECT_FALSE(SplitIntoPages(std::string(4 * (kMessageRoom - 6) + 1, 'x')).has_value());
  EXPECT_TRUE(SplitIntoPages(std::string(4 * (kMessageRoom - 6), 'x')).has_value());
}

TEST(SplitIntoPagesTest, DropsTheBlanksAtACut) {
  // The run of blanks stands where the first page ends (229 bytes of words, room for 238).
  const std::string text = Words(23, 9, 'a') + std::string(20, ' ') + Words(10, 9, 'd');
  const auto pages = SplitIntoPages(text);
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->size(), 2U);
  EXPECT_EQ(Bodies(*pages), (std::vector<std::string>{Words(23, 9, 'a'), Words(10, 9, 'd')}));
  EXPECT_FALSE(SplitIntoPages(std::string(kMessageRoom + 1, ' ')).has_value());  // blanks only
}

}  // namespace
