#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/argument_list.h"
#include "app/stages.h"
#include "tests/support/printable.h"

using namespace kestrani;

namespace {

struct MessageCase {
  std::vector<std::string> words;  // the arguments after port and address
  std::string message;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
  for (const std::string& word : c.words) *os << Printable(word) << ' ';
}

class MessageTextTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageTextTest, JoinsTheWordsEachWithOneBlank) {
  std::vector<std::string> items{"kestrani", "6", "1234567"};
  items.insert(items.end(), GetParam().words.begin(), GetParam().words.end());
  SetArgumentList(items, "");
  EXPECT_EQ(DOMSG().Str(), GetParam().message);
  EXPECT_EQ(MessageStage(), !GetParam().message.empty());
}

const std::string k50(50, 'w');
const std::string k300(300, 'z');

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageTextTest,
    ::testing::Values(MessageCase{{}, ""}, MessageCase{{"Nice", "try"}, "Nice try "},
                      MessageCase{{"Nice   try"}, "Nice   try "}, MessageCase{{"a\tb"}, "a\tb "},
                      MessageCase{{""}, " "}, MessageCase{{"", ""}, "  "},
                      MessageCase{{"Gr\xfc\xdf"
                                   "e"},
                                  "Gr\xfc\xdf"
                                  "e "},
                      // Five words of 50 and their blanks fill 255 exactly; the sixth is dropped.
                      MessageCase{{k50, k50, k50, k50, k50, "sixth"},
                                  k50 + " " + k50 + " " + k50 + " " + k50 + " " + k50 + " "},
                      // A word of 300 arrives as 255 characters; the blank no longer fits.
                      MessageCase{{k300}, std::string(255, 'z')},
                      // A piece that does not fit is cut to the room left.
                      MessageCase{{std::string(250, 'a'), "bcdefgh"},
                                  std::string(250, 'a') + " bcde"}));

TEST(MessageText, SeparatorsBetweenArgumentsLeaveOneBlank) {
  // What the splitter makes of "x \t   y": two arguments.
  SetArgumentList({"k", "6", "8", "x", "y"}, "");
  EXPECT_EQ(DOMSG().Str(), "x y ");
}

}  // namespace

namespace {

TEST(MessageText, AnyNumberOfArgumentsFillsTheMessageWithoutAFault) {
  std::vector<std::string> items{"k", "6", "8"};
  items.insert(items.end(), 40000, "ab");
  SetArgumentList(items, "");
  std::string expected;
  while (expected.size() < 255) expected += "ab ";
  EXPECT_EQ(DOMSG().Str(), expected.substr(0, 255));
}

}  // namespace
