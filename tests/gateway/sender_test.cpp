// The sender against the real kestrani-sim on a pseudo-terminal, reached by a fixed link path
// (--link) so that a restarted simulator is the same port: frames byte-exact and in order, the
// retries of refused and unconfirmed pages, a transmitter that goes away and comes back, and a
// stop during an answer wait; what it counts in the metrics.
#include "gateway/sender/sender.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/unique_fd.h"
#include "gateway/metrics/metrics.h"
#include "gateway/sender/retry_plan.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "link/page_frame.h"
#include "tests/e2e/simulator.h"
#include "tests/support/temp_dir.h"

using namespace kestrani;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

std::string FrameOf(std::int32_t address, const std::string& text) {
  return BuildPageFrame(AddressPart(address), ShortText(text)).Str();
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

class SenderOnSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.made());
    std::string reason;
    writer_ = OpenSqliteQueue(dir_.file("queue.db"), SyncMode::kFull, reason);
    ASSERT_TRUE(writer_) << reason;
    logFd_.Reset(open(dir_.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(logFd_.Valid());
    log_.emplace(logFd_.Get());
    settings_.device = dir_.file("com");
    settings_.answerTimeoutMs = 2000;
    settings_.retryPauseFirstMs = 300;
    settings_.retryPauseMostMs = 600;
    settings_.portPauseFirstMs = 50;
    settings_.portPauseMostMs = 200;
    settings_.metrics = &metrics_;
  }

  void TearDown() override {
    if (sender_) sender_->Stop();
  }

  void StartSimulator(std::vector<std::string> options = {}) {
    options.emplace_back("--link");
    options.push_back(settings_.device);
    sim_ = std::make_unique<e2e::Simulator>(KESTRANI_SIM, options);
    ASSERT_TRUE(sim_->started());
  }

  void StartSender() {
    std::string reason;
    std::unique_ptr<PageQueue> queue =
        OpenSqliteQueue(dir_.file("queue.db"), SyncMode::kNormal, reason);
    ASSERT_TRUE(queue) << reason;
    sender_ = std::make_unique<Sender>(settings_, std::move(queue), *log_);
    sender_->Start();
  }

  std::int64_t AddPage(std::int32_t address, const std::string& text, UnixMs lifetimeMs = 3600000) {
    NewPage page;
    page.address = address;
    page.text = text;
    page.source = PageSource::kSnpp;
    const auto ids = writer_->Add({page}, NowUnixMs(), lifetimeMs);
    EXPECT_TRUE(ids && ids->size() == 1);
    if (sender_) sender_->Nudge();
    return ids && !ids->empty() ? ids->front() : 0;
  }

  // Waits (polling the queue file) until the page is in state; its row then.
  StoredPage WaitForState(std::int64_t id, PageState state, std::chrono::milliseconds bound = 10s) {
    const auto deadline = Clock::now() + bound;
    std::optional<StoredPage> page;
    while (Clock::now() < deadline) {
      page = writer_->Find(id);
      if (page && page->state == state) return *page;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "page " << id << " is "
                  << (page ? std::string(PageStateName(page->state)) : "missing") << ", not "
                  << PageStateName(state);
    return page ? *page : StoredPage{};
  }

  // Waits until the metrics show the sample line (the sender counts just after the queue has
  // the page's state); the text then.
  std::string WaitForSample(const std::string& line) {
    const auto deadline = Clock::now() + 5s;
    std::string text;
    while (Clock::now() < deadline) {
      text = metrics_.Render({}, NowUnixMs());
      if (text.find("\n" + line + "\n") != std::string::npos) return text;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no line " << line << " in\n" << text;
    return text;
  }

  std::string LogText() const {
    std::ifstream in(dir_.file("log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir dir_{"sender"};
  std::unique_ptr<PageQueue> writer_;
  UniqueFd logFd_;
  std::optional<Log> log_;
  Metrics metrics_;
  SenderSettings settings_;
  std::unique_ptr<e2e::Simulator> sim_;
  std::unique_ptr<Sender> sender_;
};

TEST_F(SenderOnSimulator, SendsEachPageByteExactInOrderAndLogsNoText) {
  StartSimulator();
  const std::string texts[] = {"first secret", "caf\xe9 \x80 5\xb0", std::string(244, 'z')};
  const std::int32_t addresses[] = {8, 1234567, 2097151};
  std::string expected;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(AddPage(addresses[i], texts[i]));
    expected += FrameOf(addresses[i], texts[i]);
  }
  StartSender();
  for (const std::int64_t id : ids) {
    const StoredPage page = WaitForState(id, PageState::kConfirmed);
    EXPECT_EQ(page.attempts, 1);
    EXPECT_EQ(page.lastAnswer, "\x19OK");
  }
  EXPECT_EQ(e2e::Hex(sim_->received()), e2e::Hex(expected));
  const std::string counted =
      WaitForSample("kestranid_pages_finished_total{outcome=\"confirmed\"} 3");
  EXPECT_NE(counted.find("kestranid_attempts_total{result=\"confirmed\"} 3\n"), std::string::npos)
      << counted;
  EXPECT_TRUE(sender_->PortOpen());
  EXPECT_GT(sender_->LastConfirmedMs(), 0);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "confirmed, answer 19 4f 4b"), 3u) << log;
  EXPECT_NE(log.find("page " + std::to_string(ids[1]) + " to 1234567 (9 bytes)"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("zzz"), std::string::npos) << log;
}

TEST_F(SenderOnSimulator, ARefusedPageIsRetriedWithoutHoldingBackThoseBehindIt) {
  StartSimulator({"--reply", "194552", "--delay", "0"});
  settings_.attempts = 2;
  const std::int64_t first = AddPage(1000, "one");
  const std::int64_t second = AddPage(1001, "two");
  const std::int64_t shortLived = AddPage(1002, "three", 250);  // gone before its retry
  StartSender();
  EXPECT_EQ(WaitForState(first, PageState::kFailed).attempts, 2);
  EXPECT_EQ(WaitForState(second, PageState::kFailed).attempts, 2);
  EXPECT_EQ(WaitForState(shortLived, PageState::kExpired).attempts, 1);
  const std::string one = FrameOf(1000, "one");
  const std::string two = FrameOf(1001, "two");
  EXPECT_EQ(e2e::Hex(sim_->received()), e2e::Hex(one + two + FrameOf(1002, "three") + one + two));
  const std::vector<Attempt> attempts = writer_->AttemptsOf(first);
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].outcome, AttemptOutcome::kRefused);
  EXPECT_EQ(attempts[0].answer,
            "\x19"
            "ER");
  EXPECT_GE(attempts[1].atMs - attempts[0].atMs, 300) << "the retry waits its pause";
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "refused, answer 19 45 52"), 5u) << log;
  EXPECT_EQ(Count(log, "failed after 2 attempts"), 2u) << log;
  EXPECT_EQ(Count(log, "refused, answer 19 45 52; expired before its next try"), 1u) << log;
  EXPECT_EQ(Count(log, "expired"), 1u) << log;
  WaitForSample("kestranid_pages_finished_total{outcome=\"failed\"} 2");
  const std::string counted =
      WaitForSample("kestranid_pages_finished_total{outcome=\"expired\"} 1");
  EXPECT_NE(counted.find("kestranid_attempts_total{result=\"refused\"} 5\n"), std::string::npos)
      << counted;
}

TEST_F(SenderOnSimulator, AnUnansweredPageIsUnconfirmedAfterTheAnswerBound) {
  StartSimulator({"--silent"});
  settings_.answerTimeoutMs = 300;
  settings_.attempts = 2;
  const std::int64_t id = AddPage(4711, "anyone there");
  StartSender();
  const StoredPage page = WaitForState(id, PageState::kFailed);
  EXPECT_EQ(page.attempts, 2);
  const std::vector<Attempt> attempts = writer_->AttemptsOf(id);
  ASSERT_EQ(attempts.size(), 2u);
  for (const Attempt& attempt : attempts) {
    EXPECT_EQ(attempt.outcome, AttemptOutcome::kUnconfirmed);
    EXPECT_EQ(attempt.answer, "");
  }
  EXPECT_GE(attempts[1].atMs - attempts[0].atMs, 300 + 300) << "answer bound, then the pause";
  EXPECT_EQ(Count(LogText(), "unconfirmed, answer none"), 2u) << LogText();
}

TEST_F(SenderOnSimulator, ATransmitterThatGoesAwayCountsNoAttemptAndPagesFollowInOrder) {
  StartSimulator();
  StartSender();
  const std::int64_t before = AddPage(100, "before");
  WaitForState(before, PageState::kConfirmed);
  sim_.reset();  // the transmitter goes, its link with it
  const std::int64_t during[] = {AddPage(101, "during 1"), AddPage(102, "during 2")};
  const std::int64_t stale = AddPage(103, "stale", 200);
  std::this_thread::sleep_for(600ms);  // several tries of the port fail meanwhile
  EXPECT_EQ(WaitForState(stale, PageState::kExpired).attempts, 0);
  WaitForSample("kestranid_pages_finished_total{outcome=\"expired\"} 1");
  EXPECT_FALSE(sender_->PortOpen());
  for (const std::int64_t id : during) {
    const std::optional<StoredPage> page = writer_->Find(id);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->state, PageState::kQueued);
    EXPECT_EQ(page->attempts, 0);
  }
  StartSimulator();
  for (const std::int64_t id : during)
    EXPECT_EQ(WaitForState(id, PageState::kConfirmed).attempts, 1);
  EXPECT_EQ(e2e::Hex(sim_->received()),
            e2e::Hex(FrameOf(101, "during 1") + FrameOf(102, "during 2")));
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "transmitter port " + settings_.device + " unavailable: "), 1u) << log;
  EXPECT_EQ(Count(log, "transmitter port " + settings_.device + " back"), 1u) << log;
  EXPECT_EQ(
      Count(log, "page " + std::to_string(stale) + " to 103 (5 bytes): expired after 0 attempts"),
      1u)
      << log;
}

TEST_F(SenderOnSimulator, StopLetsThePageInFlightFinishWithinTheAnswerBound) {
  StartSimulator({"--silent"});
  settings_.answerTimeoutMs = 1500;
  const std::int64_t inFlight = AddPage(200, "in flight");
  const std::int64_t next = AddPage(201, "next");
  StartSender();
  ASSERT_TRUE(sim_->waitForReceived(FrameOf(200, "in flight").size()));
  const auto start = Clock::now();
  sender_->Stop();
  const auto took = Clock::now() - start;
  EXPECT_LT(took, 1500ms + 500ms);
  const std::optional<StoredPage> finished = writer_->Find(inFlight);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->state, PageState::kUnconfirmed);
  EXPECT_EQ(finished->attempts, 1);
  EXPECT_EQ(writer_->Find(next)->state, PageState::kQueued) << "no new page after the stop";
  EXPECT_EQ(sim_->received(), FrameOf(200, "in flight"));
}

TEST_F(SenderOnSimulator, AStopIsNotHeldUpByAPortThatCannotBeOpened) {
  settings_.portPauseFirstMs = 60000;
  StartSender();
  AddPage(300, "nowhere");
  std::this_thread::sleep_for(200ms);
  const auto start = Clock::now();
  sender_->Stop();
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_EQ(Count(LogText(), "unavailable: "), 1u) << LogText();
}

TEST(SenderPauses, DoubleFromTheirFirstUpToTheirMost) {
  const UnixMs retries[] = {2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
  const UnixMs ports[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (std::int32_t n = 1; n <= 10; ++n) EXPECT_EQ(RetryPauseMs(n), retries[n - 1]) << n;
  for (std::int32_t n = 1; n <= 7; ++n) EXPECT_EQ(PortRetryPauseMs(n), ports[n - 1]) << n;
  EXPECT_EQ(RetryPauseMs(1000000), 300000);
}

}  // namespace
