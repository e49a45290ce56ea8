// The exit status tells a script whether the transmitter confirmed the page: 0 for the end
// marker followed by O K, 3 for a page that went out without that. With standard input not a
// terminal the wait is bounded and the end of the input is no key; on a terminal only
// KESTRANI_ANSWER_WAIT bounds it. The piped runs are those of the native program and, under
// Wine, of kestrani.exe (launcher.h).

#include <gtest/gtest.h>

#include <chrono>

#include "tests/e2e/job.h"
#include "tests/support/sanitized.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kArgs = {"6", "1234567", "Nice", "try"};

// What a piped run prints: each line with CR LF, the prompt ended by the end of the input.
std::string PipedLines(const std::vector<std::string>& answerLines) {
  std::string out;
  for (const auto& line : Join(SendLines("1234567", "Nice try ", 20), answerLines)) {
    out += line + "\r\n";
  }
  return out + "hit Enter \r\n";
}

struct PipedCase {
  const char* name;
  std::vector<std::string> simOptions;
  std::optional<std::string> input;  // nothing: /dev/null
  std::vector<std::string> answerLines;
  int status;
  std::string inputAfter{};  // the input is held back until the output holds this text
};

void PrintTo(const PipedCase& c, std::ostream* out) {
  *out << c.name;
}

const PipedCase kPipedCases[] = {
    {"ConfirmedAtOnce", {}, std::nullopt, {"End of msg OK"}, 0},
    // The end marker alone in its read: the line shows what the buffer held there (bytes of the
    // frame), while O and K, some milliseconds later, still confirm. The gap is longer than the
    // slice after which the Windows program looks at its port again, so that the two come in
    // reads of their own there too.
    {"ConfirmationSplitOverTwoReads",
     {"--reply", "19", "--reply", "4f4b", "--gap", "40"},
     std::nullopt,
     {"End of msg R1"},
     0},
    {"Refused", {"--reply", "194552"}, std::nullopt, {"End of msg ER"}, 3},
    {"OtherBytesAfterTheEndMarker", {"--reply", "194f4e"}, std::nullopt, {"End of msg ON"}, 3},
    // A byte on the input is a key press and ends the wait before the answer comes.
    {"NewlineBeforeTheAnswer", {"--delay", "1500"}, "\n", {}, 3},
    {"EmptyPipeWaitsForTheAnswer", {"--delay", "300"}, "", {"End of msg OK"}, 0},
    // Enter typed at the prompt, as a person would after the answer.
    {"EnterAtThePrompt", {}, "\r\n", {"End of msg OK"}, 0, "hit Enter "},
    // A transmitter that never answers and Enter during the wait: the key ends the wait and,
    // standing for the prompt's key too, the run.
    {"EnterInTheWaitOnASilentTransmitter",
     {"--silent"},
     "\r\n",
     {},
     3,
     "Waiting for answer after sending"},
};

class PipedConfirmationTest : public testing::TestWithParam<PipedCase> {};

TEST_P(PipedConfirmationTest, StatusFollowsTheAnswerAndTheRunEndsWithIt) {
  const PipedCase& c = GetParam();
  Simulator sim(kSimulatorProgram, PipedSimulator(c.simOptions));
  ASSERT_TRUE(sim.started());
  PipedOptions options;
  // A bound well beyond the limit below, start-up included.
  const auto bound = std::chrono::seconds(8) + Piped().startAllowance();
  options.env = Join(Piped().portVariables(sim),
                     {{"KESTRANI_ANSWER_WAIT", std::to_string(Duration(bound).count())}});
  options.input = c.input;
  options.inputAfter = c.inputAfter;
  const auto started = Clock::now();
  const PipedResult run = Piped().run(kArgs, options);
  const auto took = Clock::now() - started;
  EXPECT_EQ(run.output, PipedLines(c.answerLines));
  EXPECT_EQ(run.status, c.status) << run.errors;
  EXPECT_EQ(run.errors, "");
  // Every case ends by the answer or a key, long before the bound.
  EXPECT_LT(took, std::chrono::seconds(5) + Piped().startAllowance()) << run.output;
  // The frame byte for byte.
  const std::string frame = Frame("1234567", "Nice try ");
  ASSERT_TRUE(sim.waitForReceived(frame.size()));
  EXPECT_EQ(Hex(sim.received()), Hex(frame));
}

INSTANTIATE_TEST_SUITE_P(Confirmation, PipedConfirmationTest, testing::ValuesIn(kPipedCases),
                         [](const testing::TestParamInfo<PipedCase>& info) {
                           return std::string(info.param.name);
                         });

// A silent transmitter and no keys: the bound ends the wait, asleep the whole time. The
// processor time counted is beyond what a run with no wait (the banner) takes, so that Wine's
// start-up is not counted.
TEST(PipedBoundTest, SilentTransmitterEndsAtTheBoundWithStatus3) {
  const double startUp = Piped().run({}).processorSeconds;
  Simulator sim(kSimulatorProgram, PipedSimulator({"--silent"}));
  ASSERT_TRUE(sim.started());
  PipedOptions options;
  options.env = Join(Piped().portVariables(sim), {{"KESTRANI_ANSWER_WAIT", "1500"}});
  const auto started = Clock::now();
  const PipedResult run = Piped().run(kArgs, options);
  const auto took = Clock::now() - started;
  EXPECT_EQ(run.output, PipedLines({}));
  EXPECT_EQ(run.status, 3) << run.errors;
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  if (kSanitizedBuild) GTEST_SKIP() << kSanitizedFigures;
  EXPECT_LT(run.processorSeconds - startUp, 0.1) << "processor seconds of a 1.5 s wait";
}

// A setting that is no number of milliseconds from 0 to 600000 is refused with a reason, and
// the default bound of 3 s holds.
TEST(PipedBoundTest, RefusedSettingIsReportedAndTheDefaultHolds) {
  Simulator sim(kSimulatorProgram, PipedSimulator({"--silent"}));
  ASSERT_TRUE(sim.started());
  PipedOptions options;
  options.env = Join(Piped().portVariables(sim), {{"KESTRANI_ANSWER_WAIT", "2s"}});
  const auto started = Clock::now();
  const PipedResult run = Piped().run(kArgs, options);
  const auto took = Clock::now() - started;
  EXPECT_EQ(run.output, PipedLines({}));
  EXPECT_EQ(run.status, 3);
  // One line on standard error, ended as lines end on the system the program was built for.
  EXPECT_EQ(run.errors,
            "kestrani: KESTRANI_ANSWER_WAIT=\"2s\" is not a number of milliseconds from 0 to "
            "600000; waiting 3000 ms" +
                std::string(Piped().underWine() ? "\r\n" : "\n"));
  EXPECT_GE(took, std::chrono::milliseconds(3000));
  EXPECT_LT(took, std::chrono::milliseconds(6000) + Piped().startAllowance());
}

// On a terminal the wait has no bound of its own: after more than the piped bound it still waits
// for a key.
TEST(TerminalBoundTest, NoBoundUnlessSet) {
  Job job({"--silent"}, kArgs);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText("Waiting for answer after sending"));
  EXPECT_FALSE(job.term.waitForText("hit Enter", Duration{3500})) << "the wait ended by itself";
  job.term.type("\r");
  ExpectEnd(job.term, 3);
}

TEST(TerminalBoundTest, SetBoundEndsTheWaitThere) {
  TerminalOptions options;
  options.env = {{"KESTRANI_ANSWER_WAIT", "300"}};
  Job job({"--silent"}, kArgs, options);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText("hit Enter"));
  EXPECT_TRUE(job.term.running()) << "the prompt waits for Enter";
  job.term.type("\r");
  ExpectEnd(job.term, 3);
}

}  // namespace
}  // namespace e2e
