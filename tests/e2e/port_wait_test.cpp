// The wait for a port that another run or program holds: a burst of runs started at once sends
// every page, one after the other, frames whole and apart; a port held for a while is waited for
// within KESTRANI_PORT_WAIT, at no processor cost worth naming, and a port held past the bound
// ends the run as a busy port always has. Piped runs, standard input /dev/null; the Piped suites
// run for kestrani.exe under Wine as well (launcher.h), where a second open of a port succeeds,
// so that Wine cannot show any of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/flock_holder.h"
#include "tests/e2e/job.h"
#include "tests/support/pattern.h"
#include "tests/support/sanitized.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kOutputStart =
    "Using now: COM6\r\n"
    "Adress is valid: 1234567 [0000008..2097151]\r\n";

const std::string kSentOutput = kOutputStart +
                                "MSG: Nice try \r\n"
                                "Status: 20, WriteCount: 20\r\n"
                                "Waiting for answer after sending\r\n"
                                "End of msg OK\r\n"
                                "hit Enter \r\n";

const std::string kNotSentOutput = kOutputStart +
                                   "MSG: Nice try \r\n"
                                   "Status: 0, WriteCount: 20\r\n"
                                   "Error: unable to send\r\n"
                                   "hit Enter \r\n";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The frames in the bytes, each up to and with its end byte 0x18, in sorted order.
std::vector<std::string> SortedFrames(const std::string& bytes) {
  std::vector<std::string> frames;
  std::size_t start = 0;
  for (std::size_t end = bytes.find('\x18'); end != std::string::npos;
       end = bytes.find('\x18', start)) {
    frames.push_back(bytes.substr(start, end + 1 - start));
    start = end + 1;
  }
  if (start < bytes.size()) frames.push_back(bytes.substr(start));
  std::sort(frames.begin(), frames.end());
  return frames;
}

// The wait line of a run that found the port held by another kestrani. The holder may have let
// go before the system could name it: then no lock names one, and the processes that have the
// device open are named instead (the simulator, other runs that wait), or none at all. A holder
// that ended between being found and its name being read is named by its process id alone.
const std::string kHolder("process [0-9]+( \\((kestrani|kestrani-sim)\\))?");
const std::string kWaitLine("kestrani: COM6: /dev/pts/[0-9]+ is in use by another program(: " +
                            kHolder + "(, " + kHolder +
                            ")*|, which the system does not name); waiting up to 20 s for it\n");

struct BurstCase {
  const char* name;
  int runs;
  std::vector<std::string> simOptions;
  Duration within;  // all runs end within this
};

void PrintTo(const BurstCase& c, std::ostream* out) {
  *out << c.name;
}

const BurstCase kBurstCases[] = {
    {"TwentyAnsweredAtOnce", 20, {}, Duration{10000}},
    {"TenAnsweredAfterASecondEach", 10, {"--delay", "1000"}, Duration{19000}},
};

class PipedPortWaitBurstTest : public testing::TestWithParam<BurstCase> {};

// As a monitoring system runs its notifications when a switch fails: every run started at once.
TEST_P(PipedPortWaitBurstTest, EveryPageGoesOutWholeAndConfirmed) {
  if (Piped().underWine()) GTEST_SKIP() << kWineSecondOpen;
  const BurstCase& c = GetParam();
  Simulator sim(kSimulatorProgram, PipedSimulator(c.simOptions));
  ASSERT_TRUE(sim.started());
  std::vector<PipedResult> runs(static_cast<std::size_t>(c.runs));
  std::vector<std::string> expected;
  std::vector<std::thread> threads;
  expected.reserve(runs.size());
  threads.reserve(runs.size());
  const Clock::time_point start = Clock::now();
  for (int k = 0; k < c.runs; ++k) {
    const std::string message = "host" + std::to_string(k) + " down";
    expected.push_back(Frame("1234567", message + " "));
    threads.emplace_back([&, k, message] {
      PipedOptions options;
      options.env = Piped().portVariables(sim);
      options.timeout = c.within + Duration{5000};
      runs[static_cast<std::size_t>(k)] = Piped().run({"6", "1234567", message}, options);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = SecondsSince(start);
  std::cout << "[ measured ] " << c.runs << " runs at once ended after " << seconds << " s\n";

  for (std::size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE("run " + std::to_string(k));
    EXPECT_EQ(runs[k].status, 0) << runs[k].output << runs[k].errors;
    EXPECT_NE(runs[k].output.find("End of msg OK\r\n"), std::string::npos) << runs[k].output;
    EXPECT_TRUE(runs[k].errors.empty() || WholePattern(runs[k].errors, kWaitLine))
        << runs[k].errors;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedFrames(sim.received()), expected) << Hex(sim.received());
  EXPECT_LT(seconds, std::chrono::duration<double>(c.within).count());
}

INSTANTIATE_TEST_SUITE_P(Burst, PipedPortWaitBurstTest, testing::ValuesIn(kBurstCases),
                         [](const testing::TestParamInfo<BurstCase>& info) {
                           return std::string(info.param.name);
                         });

struct HeldCase {
  const char* name;
  Environment env;
  Duration heldFor;  // FlockHolder::kUntilTheEnd: past the run
  int status;
  std::string output;
  // The reason lines, with @ for "COM6: <device> is in use by another program: process <pid>
  // (<name>)".
  std::vector<std::string> reasons;
  double leastSeconds;
  double mostSeconds;
};

void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.name;
}

const HeldCase kHeldCases[] = {
    {"FreedAfterASecondIsWaitedForAndSends",
     {},
     Duration{1000},
     0,
     kSentOutput,
     {"kestrani: @; waiting up to 20 s for it"},
     0.9,
     5},
    {"HeldPastTheBoundEndsAsABusyPort",
     {{"KESTRANI_PORT_WAIT", "500"}},
     FlockHolder::kUntilTheEnd,
     1,
     kNotSentOutput,
     {"kestrani: @; waiting up to 500 ms for it", "kestrani: @"},
     0.45,
     3},
    {"NoWaitAtZero",
     {{"KESTRANI_PORT_WAIT", "0"}},
     FlockHolder::kUntilTheEnd,
     1,
     kNotSentOutput,
     {"kestrani: @"},
     0,
     2},
    {"RefusedBoundSaysSoAndKeepsTheDefault",
     {{"KESTRANI_PORT_WAIT", "2s"}},
     Duration{1000},
     0,
     kSentOutput,
     {"kestrani: KESTRANI_PORT_WAIT=\"2s\" is not a number of milliseconds from 0 to 600000; "
      "waiting 20000 ms",
      "kestrani: @; waiting up to 20 s for it"},
     0.9,
     5},
};

class PipedPortWaitHeldTest : public testing::TestWithParam<HeldCase> {};

TEST_P(PipedPortWaitHeldTest, WaitsWithinItsBound) {
  if (Piped().underWine()) GTEST_SKIP() << kWineSecondOpen;
  const HeldCase& c = GetParam();
  Simulator sim(kSimulatorProgram, PipedSimulator());
  ASSERT_TRUE(sim.started());
  FlockHolder holder(sim.device(), c.heldFor);
  ASSERT_TRUE(holder.holding());
  PipedOptions options;
  options.env = Join(Piped().portVariables(sim), c.env);
  const Clock::time_point start = Clock::now();
  const PipedResult run = Piped().run({"6", "1234567", "Nice", "try"}, options);
  const double seconds = SecondsSince(start);

  EXPECT_EQ(run.status, c.status) << run.errors;
  EXPECT_EQ(run.output, c.output);
  const std::string inUse = "COM6: " + sim.device() + " is in use by another program: process " +
                            std::to_string(holder.pid()) + " (" + ProcessName(holder.pid()) + ")";
  std::string reasons;
  for (std::string line : c.reasons) {
    const std::size_t at = line.find('@');
    if (at != std::string::npos) line.replace(at, 1, inUse);
    reasons += line + "\n";
  }
  EXPECT_EQ(run.errors, reasons);
  EXPECT_GE(seconds, c.leastSeconds);
  EXPECT_LE(seconds, c.mostSeconds);
  const std::string frame = c.status == 0 ? Frame("1234567", "Nice try ") : "";
  EXPECT_EQ(Hex(sim.received()), Hex(frame)) << "the frame, and only while the port was free";
}

INSTANTIATE_TEST_SUITE_P(Held, PipedPortWaitHeldTest, testing::ValuesIn(kHeldCases),
                         [](const testing::TestParamInfo<HeldCase>& info) {
                           return std::string(info.param.name);
                         });

// Five seconds of waiting: a try every few tens of milliseconds, asleep in between.
TEST(PipedPortWaitTest, FiveSecondsOfWaitingCostNoProcessorTimeWorthNaming) {
  if (Piped().underWine()) GTEST_SKIP() << kWineSecondOpen;
  Simulator sim(kSimulatorProgram, PipedSimulator());
  ASSERT_TRUE(sim.started());
  FlockHolder holder(sim.device(), Duration{5000});
  ASSERT_TRUE(holder.holding());
  PipedOptions options;
  options.env = Piped().portVariables(sim);
  const Clock::time_point start = Clock::now();
  const PipedResult run = Piped().run({"6", "1234567", "Nice", "try"}, options);
  const double seconds = SecondsSince(start);
  std::cout << "[ measured ] a run that waited " << seconds << " s used " << run.processorSeconds
            << " s of processor time\n";
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_GE(seconds, 4.9);
  if (kSanitizedBuild) GTEST_SKIP() << kSanitizedFigures;
  EXPECT_LT(run.processorSeconds, 0.05);
}

// On a terminal somebody can try again: without the variable the port is not waited for.
TEST(PortWaitTest, OnATerminalAHeldPortIsNotWaitedFor) {
  Simulator sim(kSimulatorProgram);
  ASSERT_TRUE(sim.started());
  FlockHolder holder(sim.device());
  ASSERT_TRUE(holder.holding());
  TerminalOptions options;
  options.env.push_back(sim.portVariable(6));
  const Clock::time_point start = Clock::now();
  Terminal term(kProgram, {"6", "1234567", "Nice", "try"}, options);
  ASSERT_TRUE(term.waitForText("Error: unable to send")) << term.dump();
  EXPECT_LT(SecondsSince(start), 3.0);
  EXPECT_EQ(term.dump().find("waiting up to"), std::string::npos) << term.dump();
  term.type("\r");
  ExpectEnd(term, 1);
}

}  // namespace
}  // namespace e2e
