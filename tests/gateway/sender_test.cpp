// The sender against the real kestrani-sim on a pseudo-terminal, reached by a fixed link path
// (--link) so that a restarted simulator is the same port: frames byte-exact and in order, the
// retries of refused and unconfirmed pages, a transmitter that goes away and comes back, and a
// stop during an answer wait; the classes (their order, their own attempts and pauses) and the
// waiting pages of one pager joined into one frame; what it counts in the metrics. Then the
// arithmetic of the retry plan and of a joined frame's text.
#include "gateway/sender/sender.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/unique_fd.h"
#include "gateway/metrics/metrics.h"
#include "gateway/sender/joined_text.h"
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

  // The sender asks the fixture's policies of each class (today's settings until a test sets them).
  void UseClassPolicies() {
    for (ClassPolicy& policy : policies_) {
      policy.attempts = settings_.attempts;
      policy.retryFirstMs = settings_.retryPauseFirstMs;
      policy.retryLongestMs = settings_.retryPauseMostMs;
    }
    settings_.classPolicy = [this](Priority priority) {
      return policies_[PriorityIndex(priority)];
    };
  }

  ClassPolicy& PolicyOf(Priority priority) { return policies_[PriorityIndex(priority)]; }

  std::int64_t AddPage(std::int32_t address, const std::string& text, UnixMs lifetimeMs = 3600000) {
    return AddPage(Priority::kNormal, address, text, lifetimeMs);
  }

  std::int64_t AddPage(Priority priority, std::int32_t address, const std::string& text,
                       UnixMs lifetimeMs = 3600000, const std::string& passCode = "") {
    NewPage page;
    page.address = address;
    page.text = text;
    page.source = PageSource::kSnpp;
    page.priority = priority;
    page.passCode = passCode;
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
  std::array<ClassPolicy, kPriorityCount> policies_{};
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

TEST_F(SenderOnSimulator, AnAlarmIsTheNextFrameAfterTheOneInFlight) {
  StartSimulator({"--delay", "1000"});  // time enough to add the alarm while the first waits
  UseClassPolicies();
  const std::int64_t normals[] = {AddPage(500, "normal 1"), AddPage(501, "normal 2"),
                                  AddPage(502, "normal 3")};
  StartSender();
  ASSERT_TRUE(sim_->waitForReceived(FrameOf(500, "normal 1").size()));
  const std::int64_t alarm = AddPage(Priority::kAlarm, 9, "fire");
  for (const std::int64_t id : normals) WaitForState(id, PageState::kConfirmed);
  EXPECT_EQ(WaitForState(alarm, PageState::kConfirmed).attempts, 1);
  EXPECT_EQ(e2e::Hex(sim_->received()),
            e2e::Hex(FrameOf(500, "normal 1") + FrameOf(9, "fire") + FrameOf(501, "normal 2") +
                     FrameOf(502, "normal 3")));
  const std::string counted =
      WaitForSample("kestranid_page_confirmation_seconds_count{class=\"normal\"} 3");
  EXPECT_NE(counted.find("kestranid_page_confirmation_seconds_count{class=\"alarm\"} 1\n"),
            std::string::npos)
      << counted;
}

TEST_F(SenderOnSimulator, WaitingPagesOfOnePagerGoInOneFrameAsFarAsTheyFitWhole) {
  StartSimulator();
  UseClassPolicies();
  PolicyOf(Priority::kNormal).merge = true;
  const std::string longText(240, 'x');  // 244 bytes of room: nothing more fits beside it
  const std::int64_t one = AddPage(1000, "one secret");
  const std::int64_t two = AddPage(1000, "two");
  const std::int64_t other = AddPage(2000, "other pager");
  const std::int64_t three = AddPage(1000, "three");
  const std::int64_t longOne = AddPage(1000, longText);
  const std::int64_t four = AddPage(1000, "four");
  StartSender();
  for (const std::int64_t id : {one, two, other, three, longOne, four}) {
    EXPECT_EQ(WaitForState(id, PageState::kConfirmed).attempts, 1) << id;
  }
  EXPECT_EQ(e2e::Hex(sim_->received()),
            e2e::Hex(FrameOf(1000, "one secret | two | three") + FrameOf(2000, "other pager") +
                     FrameOf(1000, longText) + FrameOf(1000, "four")));
  const std::pair<std::int64_t, std::int64_t> carriedBy[] = {{one, 0},   {two, one},   {three, one},
                                                             {other, 0}, {longOne, 0}, {four, 0}};
  for (const auto& [id, lead] : carriedBy) {
    EXPECT_EQ(writer_->Find(id)->sentWith, lead) << id;
    const std::vector<Attempt> attempts = writer_->AttemptsOf(id);
    ASSERT_EQ(attempts.size(), 1u) << id;
    EXPECT_EQ(attempts[0].sentWith, lead) << id;
    EXPECT_EQ(attempts[0].answer, "\x19OK") << id;
  }
  const std::string counted = WaitForSample("kestranid_pages_joined_total 2");
  EXPECT_NE(counted.find("kestranid_attempts_total{result=\"confirmed\"} 6\n"), std::string::npos)
      << counted;
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "confirmed, answer 19 4f 4b"), 4u) << log;
  const std::string frameLine = "pages " + std::to_string(one) + ", " + std::to_string(two) + ", " +
                                std::to_string(three) + " to 1000 in one frame (24 bytes)";
  EXPECT_EQ(Count(log, frameLine + ": confirmed, answer 19 4f 4b\n"), 1u) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST_F(SenderOnSimulator, OnlyTheLowClassesThatMergeAreJoined) {
  StartSimulator();
  UseClassPolicies();
  for (ClassPolicy& policy : policies_) policy.merge = true;
  PolicyOf(Priority::kNormal).merge = false;
  std::string expected;
  const std::pair<Priority, std::int32_t> pagers[] = {
      {Priority::kLow, 13}, {Priority::kNormal, 12}, {Priority::kHigh, 11}, {Priority::kAlarm, 10}};
  std::vector<std::int64_t> ids;
  for (const auto& [priority, address] : pagers) {
    const std::string name(PriorityName(priority));
    ids.push_back(AddPage(priority, address, name + " 1"));
    ids.push_back(AddPage(priority, address, name + " 2"));
    const std::string alone = FrameOf(address, name + " 1") + FrameOf(address, name + " 2");
    expected.insert(0, priority == Priority::kLow ? FrameOf(address, "low 1 | low 2") : alone);
  }
  StartSender();
  for (const std::int64_t id : ids) WaitForState(id, PageState::kConfirmed);
  EXPECT_EQ(e2e::Hex(sim_->received()), e2e::Hex(expected));
  EXPECT_EQ(writer_->Find(ids[1])->sentWith, ids[0]);
  for (std::size_t i = 2; i < ids.size(); ++i) EXPECT_EQ(writer_->Find(ids[i])->sentWith, 0) << i;
}

// A tracked page's client waits for the answer to its own frame: it neither leads a joined frame
// nor joins one.
TEST_F(SenderOnSimulator, ATrackedPageGoesOnAirAlone) {
  StartSimulator();
  UseClassPolicies();
  PolicyOf(Priority::kNormal).merge = true;
  const std::int64_t ids[] = {AddPage(Priority::kNormal, 20, "tracked", 3600000, "1111"),
                              AddPage(Priority::kNormal, 20, "a"),
                              AddPage(Priority::kNormal, 20, "also tracked", 3600000, "2222"),
                              AddPage(Priority::kNormal, 20, "b")};
  StartSender();
  for (const std::int64_t id : ids) WaitForState(id, PageState::kConfirmed);
  EXPECT_EQ(e2e::Hex(sim_->received()),
            e2e::Hex(FrameOf(20, "tracked") + FrameOf(20, "a | b") + FrameOf(20, "also tracked")));
}

TEST_F(SenderOnSimulator, APortLostMidFrameLeavesEveryPageOfItWaitingWithNoAttempt) {
  StartSimulator({"--silent"});
  settings_.answerTimeoutMs = 5000;
  UseClassPolicies();
  PolicyOf(Priority::kLow).merge = true;
  const std::int64_t ids[] = {AddPage(Priority::kLow, 777, "a"), AddPage(Priority::kLow, 777, "b"),
                              AddPage(Priority::kLow, 777, "c")};
  const std::string frame = FrameOf(777, "a | b | c");
  StartSender();
  ASSERT_TRUE(sim_->waitForReceived(frame.size()));
  EXPECT_EQ(sim_->received(), frame);
  sim_.reset();  // the line goes while the frame waits for its answer
  for (const std::int64_t id : ids) {
    EXPECT_EQ(WaitForState(id, PageState::kQueued).attempts, 0) << id;
    EXPECT_TRUE(writer_->AttemptsOf(id).empty()) << id;
  }
  StartSimulator();
  for (const std::int64_t id : ids) EXPECT_EQ(WaitForState(id, PageState::kConfirmed).attempts, 1);
  EXPECT_EQ(e2e::Hex(sim_->received()), e2e::Hex(frame));
  const std::string counted = WaitForSample("kestranid_pages_joined_total 2");
  EXPECT_NE(counted.find("kestranid_attempts_total{result=\"confirmed\"} 3\n"), std::string::npos)
      << counted;
}

TEST_F(SenderOnSimulator, EachClassHasItsOwnAttemptsAndPauses) {
  StartSimulator({"--reply", "194552", "--delay", "0"});
  settings_.attempts = 2;
  UseClassPolicies();
  PolicyOf(Priority::kHigh) = {3600000, 3, 150, 200, false};
  PolicyOf(Priority::kLow) = {3600000, 1, 150, 200, true};
  PolicyOf(Priority::kAlarm) = {3600000, 0, 100, 100, false};  // no limit but its expiry
  settings_.retryPauseFirstMs = 20;  // not the classes' pauses: these are not asked for
  settings_.retryPauseMostMs = 20;
  const std::int64_t high = AddPage(Priority::kHigh, 20, "high");
  const std::int64_t low = AddPage(Priority::kLow, 21, "low");
  const std::int64_t alarm = AddPage(Priority::kAlarm, 22, "alarm", 1200);
  StartSender();
  EXPECT_EQ(WaitForState(high, PageState::kFailed).attempts, 3);
  EXPECT_EQ(WaitForState(low, PageState::kFailed).attempts, 1);
  EXPECT_GT(WaitForState(alarm, PageState::kExpired).attempts, settings_.attempts);
  const std::vector<Attempt> attempts = writer_->AttemptsOf(high);
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_GE(attempts[1].atMs - attempts[0].atMs, 150) << "the class's first pause";
  EXPECT_GE(attempts[2].atMs - attempts[1].atMs, 200) << "doubled, up to the class's longest";
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "failed after 3 attempts"), 1u) << log;
  EXPECT_EQ(Count(log, "failed after 1 attempts"), 1u) << log;
}

TEST(SenderPlan, APageEndsWhenItsAttemptsOrItsLifetimeAreUsedUp) {
  struct Case {
    const char* what;
    AttemptOutcome outcome;
    std::int32_t made;
    std::int32_t allowed;
    UnixMs expiresMs;
    PageState state;
  };
  constexpr UnixMs kNow = 1000000;
  constexpr UnixMs kPause = 500;
  const Case cases[] = {
      {"confirmed on its last attempt", AttemptOutcome::kConfirmed, 3, 3, kNow + 1,
       PageState::kConfirmed},
      {"refused with attempts left", AttemptOutcome::kRefused, 2, 3, kNow + 10000,
       PageState::kRefused},
      {"unconfirmed with attempts left", AttemptOutcome::kUnconfirmed, 1, 3, kNow + 10000,
       PageState::kUnconfirmed},
      {"its attempts used up", AttemptOutcome::kRefused, 3, 3, kNow + 10000, PageState::kFailed},
      {"no limit: attempts go on", AttemptOutcome::kRefused, 1000, 0, kNow + 10000,
       PageState::kRefused},
      {"no limit: its expiry ends it", AttemptOutcome::kUnconfirmed, 1000, 0, kNow + kPause,
       PageState::kExpired},
      {"its expiry before the retry", AttemptOutcome::kRefused, 1, 3, kNow + kPause - 1,
       PageState::kExpired},
  };
  for (const Case& c : cases) {
    const AttemptPlan plan =
        PlanAfterAttempt({c.outcome, c.made, c.allowed, c.expiresMs, kNow, kPause});
    EXPECT_EQ(plan.state, c.state) << c.what;
    if (IsWaiting(plan.state)) {
      EXPECT_EQ(plan.dueMs, kNow + kPause) << c.what;
    }
  }
}

TEST(JoinedText, PagesAreJoinedInOrderWhileTheyFitWhole) {
  const auto pages = [](std::vector<std::string> texts) {
    std::vector<StoredPage> out;
    for (std::string& text : texts) {
      StoredPage page;
      page.text = std::move(text);
      out.push_back(std::move(page));
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::size_t room;
    std::string text;
    std::size_t taken;
  };
  const Case cases[] = {
      {"a page alone", {"alone"}, 244, "alone", 1},
      {"all fit, in order", {"a", "bb", "ccc"}, 244, "a | bb | ccc", 3},
      {"the room filled exactly", {"a", "bb", "ccc"}, 12, "a | bb | ccc", 3},
      {"one byte short", {"a", "bb", "ccc"}, 11, "a | bb", 2},
      {"the run ends at the first that does not fit", {"a", "long text", "b"}, 8, "a", 1},
      {"a lead longer than the room is cut, nothing joined", {"abcdef", "b"}, 4, "abcd", 1},
      {"no pages", {}, 244, "", 0},
  };
  for (const Case& c : cases) {
    const JoinedText joined = JoinTexts(pages(c.texts), c.room);
    EXPECT_EQ(joined.text, c.text) << c.what;
    EXPECT_EQ(joined.pages, c.taken) << c.what;
  }
  EXPECT_EQ(MessageRoomOf(8), kMessageRoom);
  EXPECT_EQ(MessageRoomOf(kHighestAddress), kMessageRoom);
}

TEST(SenderPauses, DoubleFromTheirFirstUpToTheirMost) {
  const UnixMs retries[] = {2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
  const UnixMs ports[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (std::int32_t n = 1; n <= 10; ++n) EXPECT_EQ(RetryPauseMs(n), retries[n - 1]) << n;
  for (std::int32_t n = 1; n <= 7; ++n) EXPECT_EQ(PortRetryPauseMs(n), ports[n - 1]) << n;
  EXPECT_EQ(RetryPauseMs(1000000), 300000);
}

}  // namespace
