// The answer wait: what the transmitter sends back and how each way of ending the wait leaves the
// Enter prompt, for the page "Nice try " to 1234567 on port 6.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/e2e/job.h"

namespace e2e {
namespace {

const std::vector<std::string> kArgs = {"6", "1234567", "Nice", "try"};
const std::vector<std::string> kSent = SendLines("1234567", "Nice try", 20);
const int kPromptRow = static_cast<int>(kSent.size());

struct AnswerCase {
  const char* name;
  std::vector<std::string> simOptions;
  std::vector<std::string> answerLines;  // between the waiting line and the prompt
  bool endsByItself;  // else only a key ends the wait: Enter, which then ends the prompt too
  int status;         // 0 when the transmitter confirmed with 0x19 O K, else 3
};

// Names the case in test listings, in place of its bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.name;
}

std::string StatusLine(int count, const std::string& input) {
  return "Status: " + std::to_string(count) + ", Len: " + std::to_string(input.size()) +
         ", ASCII: " + std::to_string(static_cast<unsigned char>(input.back())) +
         ", Input: " + input;
}

AnswerCase TenReadsWithoutEndMarker() {
  AnswerCase c{"TenReadsWithoutEndMarker", {}, {}, true, 3};
  std::string input;
  for (char letter = 'A'; letter <= 'J'; ++letter) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", letter);
    c.simOptions.insert(c.simOptions.end(), {"--reply", hex});
    input.push_back(letter);
    c.answerLines.push_back(StatusLine(1, input));
  }
  // An end marker after the tenth read would come too late: the wait is over.
  c.simOptions.insert(c.simOptions.end(), {"--reply", "194f4b"});
  return c;
}

const AnswerCase kAnswerCases[] = {
    {"EndMarkerInOneRead", {}, {"End of msg OK"}, true, 0},
    {"LetterThenEndMarker",
     {"--reply", "41", "--reply", "194f4b"},
     {StatusLine(1, "A"), "End of msg OK"},
     true,
     0},
    {"ThreeBytesInOneRead", {"--reply", "414243"}, {StatusLine(3, "A")}, false, 3},
    TenReadsWithoutEndMarker(),
    {"NoAnswer", {"--silent"}, {}, false, 3},
};

class AnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, ShowsTheAnswerAndThePromptBehaves) {
  const AnswerCase& c = GetParam();
  Job job(c.simOptions, kArgs);
  ASSERT_TRUE(job.sim.started());
  const int promptRow = kPromptRow + static_cast<int>(c.answerLines.size());
  const auto expected = Join(Join(kSent, c.answerLines), {"hit Enter"});
  if (c.endsByItself) {
    ASSERT_TRUE(job.term.waitForText("hit Enter"));
    EXPECT_EQ(job.term.usedRows(), expected) << job.term.dump();
    EXPECT_EQ(job.term.cursor(), (CursorPosition{promptRow, 10}));
    job.term.type("z");  // the prompt waits for a line of its own
    ASSERT_TRUE(job.term.waitForRow(promptRow, "hit Enter z"));
  } else {
    ASSERT_TRUE(job.term.waitForText(kSent.back()));
    if (!c.answerLines.empty()) {
      ASSERT_TRUE(job.term.waitForText(c.answerLines.back()));
    }
  }
  job.term.type("\r");
  ExpectEnd(job.term, c.status);
  if (!c.endsByItself) {
    EXPECT_EQ(job.term.usedRows(), expected) << job.term.dump();
  }
  EXPECT_EQ(job.term.cursor(), (CursorPosition{promptRow + 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, testing::ValuesIn(kAnswerCases),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.name);
                         });

// A key during a silent wait ends it and becomes the first key of the prompt's line.
TEST(AnswerKeyTest, LetterStandsAfterThePromptAndBackspaceErasesIt) {
  Job job({"--silent"}, kArgs);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText(kSent.back()));
  job.term.type("x");
  ASSERT_TRUE(job.term.waitForRow(kPromptRow, "hit Enter x"));
  EXPECT_EQ(job.term.cursor(), (CursorPosition{kPromptRow, 11}));
  job.term.type("\x7f");
  ASSERT_TRUE(job.term.waitFor(
      [&] {
        return job.term.row(kPromptRow) == "hit Enter" &&
               job.term.cursor() == CursorPosition{kPromptRow, 10};
      },
      "the letter erased"));
  EXPECT_TRUE(job.term.running());
  job.term.type("\r");
  ExpectEnd(job.term, 3);  // a key ended the wait: no confirmation
  EXPECT_EQ(job.term.usedRows(), Join(kSent, {"hit Enter"})) << job.term.dump();
  EXPECT_EQ(job.term.cursor(), (CursorPosition{kPromptRow + 1, 0}));
}

TEST(AnswerKeyTest, CtrlCStandsAfterThePromptAsOneCell) {
  Job job({"--silent"}, kArgs);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText(kSent.back()));
  job.term.type("\x03");
  ASSERT_TRUE(job.term.waitForRow(kPromptRow, "hit Enter \u2665"));
  EXPECT_EQ(job.term.cursor(), (CursorPosition{kPromptRow, 11}));
  EXPECT_TRUE(job.term.running()) << "Ctrl+C ended the program";
  job.term.type("\r");
  ExpectEnd(job.term, 3);
}

// A key typed before the start is waiting when the wait begins: the wait ends before its first
// read, though the simulator answers at once, and the key opens the prompt's line.
TEST(AnswerKeyTest, KeyTypedBeforeTheStartEndsTheWaitBeforeTheFirstRead) {
  TerminalOptions options;
  options.typeAhead = "k";
  Job job({"--delay", "0"}, kArgs, options);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.started());
  ASSERT_TRUE(job.term.waitForText("hit Enter"));
  ASSERT_TRUE(job.term.waitForRow(kPromptRow, "hit Enter k"));
  EXPECT_EQ(job.term.usedRows(), Join(kSent, {"hit Enter k"})) << job.term.dump();
  ASSERT_TRUE(job.sim.waitForReceived(20)) << job.term.dump();
  EXPECT_EQ(Hex(job.sim.received()), Hex(Frame("1234567", "Nice try ")));
  job.term.type("\r");
  ExpectEnd(job.term, 3);
}

// On a terminal that takes no escape sequences (TERM dumb or empty) the whole run,
// an answer holding ESC and a prompt line that wraps and is erased back across the wrap, sends
// none: the lines are plain text, with the data's control bytes as their glyphs. Backspace in the
// first column leaves the cell on the row above shown (it cannot be reached without a cursor
// move) but takes it from the line.
class PlainTerminalTest : public testing::TestWithParam<const char*> {};

TEST_P(PlainTerminalTest, RunSendsNoEscapeByte) {
  TerminalOptions options;
  options.env = {{"TERM", GetParam()}};
  Job job({"--reply", "1b", "--reply", "194f4b"}, kArgs, options);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText("hit Enter"));
  const std::string typed(71, 'a');  // fills the prompt's row and one cell of the next
  job.term.type(typed);
  const int promptRow = kPromptRow + 2;
  ASSERT_TRUE(job.term.waitForRow(promptRow + 1, "a"));
  job.term.type("\x7f\x7f");
  ASSERT_TRUE(job.term.waitFor([&] { return job.term.row(promptRow + 1).empty(); },
                               "the letter on the next row erased"));
  job.term.type("\r");
  ExpectEnd(job.term, 0);

  EXPECT_EQ(job.term.output().find('\x1b'), std::string::npos) << Hex(job.term.output());
  const auto expected = Join(kSent, {"Status: 1, Len: 1, ASCII: 27, Input: \u2190", "End of msg OK",
                                     "hit Enter " + typed.substr(1)});
  EXPECT_EQ(job.term.usedRows(), expected) << job.term.dump();
  EXPECT_EQ(job.term.cursor(), (CursorPosition{promptRow + 2, 0}));
}

INSTANTIATE_TEST_SUITE_P(Terms, PlainTerminalTest, testing::Values("dumb", ""),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param == 0 ? "Empty" : info.param);
                         });

}  // namespace
}  // namespace e2e
