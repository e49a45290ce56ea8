// The intake: a front end's request checked and made into pages (each recipient once, every part
// in order), refused in the intake's own words, submitted with its key, and counted in the
// metrics once its commit is on disk.
#include "gateway/intake/intake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "gateway/intake/page_plan.h"
#include "gateway/intake/page_text.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "tests/support/temp_dir.h"

using namespace kestrani;

namespace {

std::vector<Recipient> Recipients(std::initializer_list<std::int32_t> addresses) {
  std::vector<Recipient> recipients;
  for (const std::int32_t address : addresses) recipients.push_back({address, {}});
  return recipients;
}

// first, first + 1, ... (count of them).
std::vector<Recipient> Consecutive(std::int32_t first, std::size_t count) {
  std::vector<Recipient> recipients;
  for (std::size_t i = 0; i < count; ++i) recipients.push_back({first + static_cast<int>(i), {}});
  return recipients;
}

PageRequest Request(std::vector<Recipient> recipients, std::string text,
                    TextFit fit = TextFit::kRefuseTooLong) {
  PageRequest request;
  request.recipients = std::move(recipients);
  request.text = {std::move(text), fit};
  request.dueMs = 1709210096000;
  request.source = PageSource::kHttp;
  return request;
}

// The request with its recipients taken from the config rather than from a client.
PageRequest Configured(PageRequest request) {
  request.recipientsConfigured = true;
  return request;
}

const std::string kFiveParts(4 * (kMessageRoom - 6) + 1, 'x');  // a word one byte over four

constexpr UnixMs kMonday10 = 1709546400000;    // 2024-03-04T10:00:00Z
constexpr UnixMs kSaturday10 = 1709978400000;  // 2024-03-09T10:00:00Z

MemberEntry Member(const char* name) {
  return {name, 0};
}

MemberEntry Member(std::int32_t address) {
  return {"", address};
}

// Three pagers by name; ward3 pages two of them and one of their addresses again; oncall pages
// the doctor on weekdays from 08:00 to 18:00 UTC, and no one else at any other time.
GatewayConfig Roster() {
  GatewayConfig config;
  config.timezone = "UTC";
  config.pagers = {{"ward3-nurse", 1001, 0}, {"duty-doctor", 1002, 0}, {"night-duty", 1003, 0}};
  GroupEntry ward3;
  ward3.name = "ward3";
  ward3.members = {Member("ward3-nurse"), Member("duty-doctor"), Member(1001)};
  GroupEntry oncall;
  oncall.name = "oncall";
  ShiftEntry weekdays;
  weekdays.days = 0x1F;  // Monday to Friday
  weekdays.fromMinute = 8 * 60;
  weekdays.toMinute = 18 * 60;
  weekdays.members = {Member("duty-doctor")};
  oncall.shifts = {weekdays};
  config.groups = {ward3, oncall};
  return config;
}

// A client's entries: a name for each text, an address for each number.
struct Entry {
  Entry(const char* name) : recipient{0, name} {}          // NOLINT: a table's shorthand
  Entry(std::int32_t address) : recipient{address, {}} {}  // NOLINT: a table's shorthand
  Recipient recipient;
};

std::vector<Recipient> Entries(std::initializer_list<Entry> entries) {
  std::vector<Recipient> recipients;
  for (const Entry& entry : entries) recipients.push_back(entry.recipient);
  return recipients;
}

struct PlanCase {
  const char* what;
  PageRequest request;
  std::optional<IntakeRefusal> refusal;
  std::size_t pages;
  std::vector<std::int32_t> addresses;  // of the pages, in order; empty: not looked at
};

TEST(PlanPagesTest, ChecksTheRecipientsAndTheText) {
  std::vector<Recipient> thirtyTwoOnceEach = Consecutive(100, kMostRecipients);
  thirtyTwoOnceEach.push_back({100, {}});
  const std::size_t kAll = kMostRecipients;
  const PlanCase cases[] = {
      {"one pager", Request(Recipients({1234567}), "hi"), std::nullopt, 1, {1234567}},
      {"the range's ends", Request(Recipients({8, 2097151}), "hi"), std::nullopt, 2, {8, 2097151}},
      {"named twice, paged once in the first place",
       Request(Recipients({9, 8, 9}), "hi"),
       std::nullopt,
       2,
       {9, 8}},
      {"no one", Request({}, "hi"), IntakeRefusal::kNoRecipient, 0, {}},
      {"below the range", Request(Recipients({9, 7}), "hi"), IntakeRefusal::kBadRecipient, 0, {}},
      {"above the range",
       Request(Recipients({2097152}), "hi"),
       IntakeRefusal::kBadRecipient,
       0,
       {}},
      {"thirty-two", Request(Consecutive(100, kAll), "hi"), std::nullopt, kAll, {}},
      {"thirty-three",
       Request(Consecutive(100, kAll + 1), "hi"),
       IntakeRefusal::kTooManyRecipients,
       0,
       {}},
      {"forty of the config's",
       Configured(Request(Consecutive(100, 40), "hi")),
       std::nullopt,
       40,
       {}},
      {"thirty-two and a repeat", Request(thirtyTwoOnceEach, "hi"), std::nullopt, kAll, {}},
      {"an empty text", Request(Recipients({8}), ""), IntakeRefusal::kTextDoesNotFit, 0, {}},
      {"five parts refused",
       Request(Recipients({8}), kFiveParts),
       IntakeRefusal::kTextDoesNotFit,
       0,
       {}},
      {"five parts fitted",
       Request(Recipients({8, 9}), kFiveParts, TextFit::kCutToFit),
       std::nullopt,
       8,
       {8, 8, 8, 8, 9, 9, 9, 9}},
  };
  for (const PlanCase& c : cases) {
    const PagePlan plan = PlanPages(c.request, GatewayConfig{}, kMonday10);
    EXPECT_EQ(plan.refusal, c.refusal) << c.what;
    EXPECT_EQ(plan.pages.size(), c.pages) << c.what;
    if (c.addresses.empty()) continue;
    std::vector<std::int32_t> addresses;
    for (const NewPage& page : plan.pages) addresses.push_back(page.address);
    EXPECT_EQ(addresses, c.addresses) << c.what;
  }
}

TEST(PlanPagesTest, GivesEachRecipientEveryPartConvertedWithTheDueTimeAndSource) {
  std::string text;
  for (int i = 0; i < 60; ++i)
    text +=
        "Gr\xc3\xbc\xc3\x9f"
        "e ";  // UTF-8, 360 bytes
  const auto parts = SplitIntoPages(MessageBytesToCp1252(text));
  ASSERT_TRUE(parts && parts->size() == 2);
  const PagePlan plan =
      PlanPages(Request(Recipients({111, 222}), text), GatewayConfig{}, kMonday10);
  ASSERT_FALSE(plan.refusal);
  ASSERT_EQ(plan.pages.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(plan.pages[i].address, i < 2 ? 111 : 222) << i;
    EXPECT_EQ(plan.pages[i].text, (*parts)[i % 2]) << i;
    EXPECT_EQ(plan.pages[i].dueMs, 1709210096000) << i;
    EXPECT_EQ(plan.pages[i].source, PageSource::kHttp) << i;
  }
  EXPECT_EQ(plan.pages[0].text.rfind("(1/2) Gr\xfc\xdf"
                                     "e ",
                                     0),
            0U);

  const PagePlan fitted = PlanPages(Request(Recipients({8}), kFiveParts, TextFit::kCutToFit),
                                    GatewayConfig{}, kMonday10);
  ASSERT_EQ(fitted.pages.size(), kMostParts);
  EXPECT_EQ(fitted.pages.back().text.substr(fitted.pages.back().text.size() - 3), "...");
}

struct NameCase {
  const char* what;
  std::vector<Recipient> recipients;
  UnixMs nowMs;
  std::optional<IntakeRefusal> refusal;
  std::string refusedRecipient;
  std::vector<std::pair<std::int32_t, std::string>> pages;  // address and recipient; {} unchecked
  std::size_t pageCount;
};

std::vector<Recipient> WithEntries(std::vector<Recipient> recipients,
                                   std::initializer_list<Entry> more) {
  for (const Recipient& one : Entries(more)) recipients.push_back(one);
  return recipients;
}

TEST(PlanPagesTest, ResolvesNamesAtTheMomentAndBoundsTheClientsEntriesOnly) {
  const GatewayConfig roster = Roster();
  const NameCase cases[] = {
      {"a pager by name",
       Entries({"ward3-nurse"}),
       kMonday10,
       std::nullopt,
       "",
       {{1001, "ward3-nurse"}},
       1},
      {"a group, each address once",
       Entries({"ward3"}),
       kMonday10,
       std::nullopt,
       "",
       {{1001, "ward3"}, {1002, "ward3"}},
       2},
      {"an address given before its group keeps its own",
       Entries({1001, "ward3"}),
       kMonday10,
       std::nullopt,
       "",
       {{1001, ""}, {1002, "ward3"}},
       2},
      {"a group with a shift on duty",
       Entries({"oncall"}),
       kMonday10,
       std::nullopt,
       "",
       {{1002, "oncall"}},
       1},
      {"an unknown name",
       Entries({1001, "nobody"}),
       kMonday10,
       IntakeRefusal::kUnknownRecipient,
       "nobody",
       {},
       0},
      {"no one on duty",
       Entries({1001, "oncall"}),
       kSaturday10,
       IntakeRefusal::kNoOneOnDuty,
       "oncall",
       {},
       0},
      {"a bad address beside a name",
       Entries({"ward3", 7}),
       kMonday10,
       IntakeRefusal::kBadRecipient,
       "",
       {},
       0},
      {"a client's 32 entries page more addresses",
       WithEntries(Consecutive(100, kMostRecipients - 1), {"ward3"}),
       kMonday10,
       std::nullopt,
       "",
       {},
       kMostRecipients + 1},
      {"a name twice, in two cases, is one entry",
       WithEntries(Consecutive(100, kMostRecipients - 1), {"ward3", "WARD3"}),
       kMonday10,
       std::nullopt,
       "",
       {},
       kMostRecipients + 1},
      {"33 entries",
       WithEntries(Consecutive(100, kMostRecipients), {"ward3"}),
       kMonday10,
       IntakeRefusal::kTooManyRecipients,
       "",
       {},
       0},
  };
  for (const NameCase& c : cases) {
    const PagePlan plan = PlanPages(Request(c.recipients, "hi"), roster, c.nowMs);
    EXPECT_EQ(plan.refusal, c.refusal) << c.what;
    EXPECT_EQ(plan.refusedRecipient, c.refusedRecipient) << c.what;
    EXPECT_EQ(plan.pages.size(), c.pageCount) << c.what;
    if (c.pages.empty()) continue;
    std::vector<std::pair<std::int32_t, std::string>> pages;
    for (const NewPage& page : plan.pages) pages.emplace_back(page.address, page.recipient);
    EXPECT_EQ(pages, c.pages) << c.what;
  }
}

TEST(PlanPagesTest, GivesEveryPageTheRequestsClassAndTheLifetimeOfIt) {
  GatewayConfig config = Roster();
  config.expiryMs = 7'200'000;
  config.classes[PriorityIndex(Priority::kHigh)].expiryMs = 60'000;
  const std::pair<Priority, std::int64_t> cases[] = {
      {Priority::kAlarm, 86'400'000},
      {Priority::kHigh, 60'000},
      {Priority::kNormal, 7'200'000},
      {Priority::kLow, 900'000},
  };
  for (const auto& [priority, lifetimeMs] : cases) {
    PageRequest request = Request(Recipients({8, 9}), std::string(300, 'w'));  // two parts each
    request.priority = priority;
    const PagePlan plan = PlanPages(request, config, kMonday10);
    ASSERT_EQ(plan.pages.size(), 4U) << PriorityName(priority);
    for (const NewPage& page : plan.pages) {
      EXPECT_EQ(page.priority, priority) << PriorityName(priority);
      EXPECT_EQ(page.lifetimeMs, lifetimeMs) << PriorityName(priority);
    }
  }
}

struct Answer {
  std::optional<std::vector<std::int64_t>> ids;
  bool duplicate = false;
  std::string metricsThen;  // the metrics as they were when the answer came
};

class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    auto queue = OpenSqliteQueue(dir_.file("queue.db"), SyncMode::kFull, reason);
    ASSERT_TRUE(queue) << reason;
    queue_ = queue.get();
    writer_ = std::make_unique<QueueWriter>(std::move(queue), 3'600'000, [] {});
    intake_ = std::make_unique<Intake>(*writer_, metrics_, live_, [this] { return now_.load(); });
  }

  // Submits through the intake; the answer lands in answer, the refusal comes back.
  std::optional<Refusal> Submit(PageRequest request, Answer& answer) {
    return intake_->Submit(std::move(request), [this, &answer](const auto& ids, bool duplicate,
                                                               const std::string& /*reason*/) {
      answer = {ids, duplicate, Metrics()};
    });
  }

  // Submits a request straight to the writer whose answer holds the writer's thread until
  // release_ is set; back once it holds, so that the next commit waits.
  void HoldWriter() {
    std::promise<void> held;
    writer_->Submit(
        {NewPage{1000, "hold", 0, PageSource::kSnpp, Priority::kNormal, {}, 0, {}, {}, {}, {}}},
        [this, &held](const auto&, const auto&) {
          held.set_value();
          release_.get_future().wait();
        });
    held.get_future().wait();
  }

  std::string Metrics() const { return metrics_.Render({}, 0); }

  static bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
  }

  TempDir dir_{"intake"};
  PageQueue* queue_ = nullptr;  // the writer's
  kestrani::Metrics metrics_;
  LiveConfig live_{Roster()};
  std::atomic<UnixMs> now_{kMonday10};
  std::unique_ptr<QueueWriter> writer_;
  std::unique_ptr<Intake> intake_;
  std::promise<void> release_;
};

constexpr char kHttpAccepted[] = "kestranid_pages_accepted_total{source=\"http\"} ";

TEST_F(IntakeTest, CountsEachPageOnceItsCommitIsOnDiskAndBeforeTheAnswer) {
  HoldWriter();
  Answer answer;
  const std::string words(300, 'w');  // two parts: cut where each page ends
  ASSERT_FALSE(Submit(Request(Recipients({8, 9}), words), answer));
  EXPECT_TRUE(HasLine(Metrics(), kHttpAccepted + std::string("0"))) << Metrics();
  release_.set_value();
  writer_.reset();  // commits, answers, joins
  ASSERT_TRUE(answer.ids);
  EXPECT_EQ(answer.ids->size(), 4U);
  EXPECT_TRUE(HasLine(answer.metricsThen, kHttpAccepted + std::string("4"))) << answer.metricsThen;
}

TEST_F(IntakeTest, ARefusalSubmitsAndCountsNothing) {
  Answer answer;
  answer.metricsThen = "not answered";
  const auto refusal = Submit(Request(Recipients({7}), "hi"), answer);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->why, IntakeRefusal::kBadRecipient);
  writer_.reset();
  EXPECT_EQ(answer.metricsThen, "not answered");
  EXPECT_TRUE(HasLine(Metrics(), kHttpAccepted + std::string("0")));
}

TEST_F(IntakeTest, AFailedCommitCountsNothing) {
  ASSERT_TRUE(queue_->CapPages(1));  // the file cannot grow: 32 x 4 full parts do not fit
  Answer answer;
  ASSERT_FALSE(
      Submit(Request(Consecutive(100, kMostRecipients), kFiveParts, TextFit::kCutToFit), answer));
  writer_.reset();
  EXPECT_FALSE(answer.ids);
  EXPECT_TRUE(HasLine(Metrics(), kHttpAccepted + std::string("0"))) << Metrics();
}

TEST_F(IntakeTest, AKeyedRequestIsStoredOnceWithinItsWindowAndItsRepeatCountedAsDuplicate) {
  PageRequest keyed = Request(Recipients({8, 9}), "disk full");
  keyed.source = PageSource::kAlertmanager;
  keyed.once = OnceKey{"alertmanager:g", 60'000};
  PageRequest otherKey = keyed;
  otherKey.once->key = "alertmanager:h";
  Answer first;
  Answer repeat;
  Answer other;
  Answer plain;
  ASSERT_FALSE(Submit(keyed, first));
  ASSERT_FALSE(Submit(keyed, repeat));
  ASSERT_FALSE(Submit(otherKey, other));
  ASSERT_FALSE(Submit(Request(Recipients({8}), "no key"), plain));
  writer_.reset();

  ASSERT_TRUE(first.ids && repeat.ids && other.ids && plain.ids);
  EXPECT_FALSE(first.duplicate);
  EXPECT_TRUE(repeat.duplicate);
  EXPECT_EQ(*repeat.ids, *first.ids);
  EXPECT_FALSE(other.duplicate);
  EXPECT_NE(*other.ids, *first.ids);
  EXPECT_FALSE(plain.duplicate);
  const std::string metrics = Metrics();
  EXPECT_TRUE(HasLine(metrics, "kestranid_pages_accepted_total{source=\"alertmanager\"} 4"))
      << metrics;
  EXPECT_TRUE(HasLine(metrics, kHttpAccepted + std::string("1"))) << metrics;
  EXPECT_TRUE(HasLine(metrics, "kestranid_duplicates_suppressed_total 1")) << metrics;
}

}  // namespace

namespace {

// A queue that keeps the pages the writer hands it, in the order given, and stores nothing.
class RecordingQueue : public PageQueue {
 public:
  explicit RecordingQueue(std::vector<NewPage>& pages) : pages_(pages) {}
  std::optional<std::vector<std::int64_t>> Add(const std::vector<NewPage>& pages, UnixMs /*now*/,
                                               UnixMs /*lifetime*/) override {
    return Keep(pages);
  }
  std::optional<Added> AddOnce(const std::vector<NewPage>& pages, std::string_view /*key*/,
                               UnixMs /*window*/, UnixMs /*now*/, UnixMs /*lifetime*/) override {
    return Added{Keep(pages), false};
  }
  std::optional<std::vector<Added>> AddAll(const std::vector<AddRequest>& requests, UnixMs /*now*/,
                                           UnixMs /*lifetime*/) override {
    std::vector<Added> added;
    added.reserve(requests.size());
    for (const AddRequest& request : requests) added.push_back({Keep(*request.pages), false});
    return added;
  }
  std::int64_t ForgetKeys(UnixMs /*now*/) override { return 0; }
  std::vector<std::int64_t> RequeueInterrupted() override { return {}; }
  std::vector<std::int64_t> ExpireOverdue(UnixMs /*now*/) override { return {}; }
  std::optional<StoredPage> TakeNextDue(UnixMs /*now*/) override { return std::nullopt; }
  std::vector<StoredPage> TakeJoinable(const StoredPage& /*lead*/, UnixMs /*now*/,
                                       std::size_t /*room*/,
                                       std::string_view /*separator*/) override {
    return {};
  }
  std::optional<UnixMs> NextDueMs() override { return std::nullopt; }
  bool RecordAttempt(std::int64_t /*id*/, const Attempt& /*attempt*/, PageState /*state*/,
                     UnixMs /*due*/) override {
    return false;
  }
  bool ReturnUnsent(std::int64_t /*id*/, PageState /*previous*/) override { return false; }
  std::optional<std::vector<std::int64_t>> CancelWaiting(std::string_view /*input*/,
                                                         std::string_view /*reference*/) override {
    return std::vector<std::int64_t>{};
  }
  std::optional<std::vector<StoredPage>> FindByReference(std::string_view /*input*/,
                                                         std::string_view /*reference*/,
                                                         std::size_t /*most*/) override {
    return std::vector<StoredPage>{};
  }
  std::optional<StoredPage> Find(std::int64_t /*id*/) override { return std::nullopt; }
  std::vector<Attempt> AttemptsOf(std::int64_t /*id*/) override { return {}; }
  std::vector<StoredPage> List() override { return {}; }
  std::optional<PageView> ListPages(const PageFilter& /*filter*/,
                                    std::optional<std::int64_t> /*beforeId*/,
                                    std::size_t /*limit*/) override {
    return PageView{};
  }
  std::int64_t CountWaiting() override { return 0; }
  std::optional<UnixMs> OldestWaitingAcceptedMs() override { return std::nullopt; }
  std::optional<DepthByClass> ReadDepthByClass() override { return std::nullopt; }
  std::string IntegrityCheck() override { return "ok"; }
  bool CapPages(std::int64_t /*maxPages*/) override { return false; }
  const std::string& LastError() const override { return error_; }

 private:
  std::vector<std::int64_t> Keep(const std::vector<NewPage>& pages) {
    std::vector<std::int64_t> ids;
    ids.reserve(pages.size());
    for (const NewPage& page : pages) {
      pages_.push_back(page);
      ids.push_back(static_cast<std::int64_t>(pages_.size()));
    }
    return ids;
  }

  std::vector<NewPage>& pages_;
  std::string error_;
};

// What the intake hands the writer: the pages as the config it reads at each request resolves
// them at its clock's moment.
class IntakeHandoverTest : public ::testing::Test {
 protected:
  std::optional<Refusal> Submit(PageRequest request) {
    return intake_.Submit(std::move(request), [](const auto&, bool, const std::string&) {});
  }
  // The pages handed over, once the writer has committed all it was given.
  const std::vector<NewPage>& HandedOver() {
    writer_.reset();
    return pages_;
  }

  std::vector<NewPage> pages_;  // the writer's thread writes it until the writer is gone
  std::unique_ptr<QueueWriter> writer_ =
      std::make_unique<QueueWriter>(std::make_unique<RecordingQueue>(pages_), 3'600'000, [] {});
  kestrani::Metrics metrics_;
  LiveConfig live_{Roster()};
  std::atomic<UnixMs> now_{kMonday10};
  Intake intake_{*writer_, metrics_, live_, [this] { return now_.load(); }};
};

TEST_F(IntakeHandoverTest, EachPageHasTheRecipientAskedForItsClassLifetimeAndCall) {
  PageRequest request = Request(Entries({"ward3", 1003, "duty-doctor"}), "hi");
  request.priority = Priority::kLow;
  request.source = PageSource::kEspa;
  request.input = "fire-panel";
  request.reference = "550";
  request.details = "beep 3, transmissions 2";
  ASSERT_FALSE(Submit(request));
  const std::vector<NewPage>& pages = HandedOver();
  const std::pair<std::int32_t, std::string> expected[] = {
      {1001, "ward3"}, {1002, "ward3"}, {1003, ""}};
  ASSERT_EQ(pages.size(), std::size(expected));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].address, expected[i].first) << i;
    EXPECT_EQ(pages[i].recipient, expected[i].second) << i;
    EXPECT_EQ(pages[i].priority, Priority::kLow) << i;
    EXPECT_EQ(pages[i].lifetimeMs, 900'000) << i;
    EXPECT_EQ(pages[i].source, PageSource::kEspa) << i;
    EXPECT_EQ(pages[i].input, "fire-panel") << i;
    EXPECT_EQ(pages[i].reference, "550") << i;
    EXPECT_EQ(pages[i].details, "beep 3, transmissions 2") << i;
  }
}

TEST_F(IntakeHandoverTest, RefusesAnUnknownNameOrAGroupWithNoOneOnDutyAtItsClocksMoment) {
  const struct {
    std::vector<Recipient> recipients;
    UnixMs nowMs;
    std::optional<IntakeRefusal> refusal;
    const char* name;
  } cases[] = {
      {Entries({"nobody"}), kMonday10, IntakeRefusal::kUnknownRecipient, "nobody"},
      {Entries({"oncall"}), kSaturday10, IntakeRefusal::kNoOneOnDuty, "oncall"},
      {Entries({"oncall"}), kMonday10, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    now_ = c.nowMs;
    const auto refusal = Submit(Request(c.recipients, "hi"));
    EXPECT_EQ(refusal ? std::optional(refusal->why) : std::nullopt, c.refusal) << c.name;
    EXPECT_EQ(refusal ? refusal->recipient : "", c.name) << c.name;
  }
  const std::vector<NewPage>& pages = HandedOver();
  ASSERT_EQ(pages.size(), 1U);  // the refused hand over nothing
  EXPECT_EQ(pages[0].recipient, "oncall");
}

TEST_F(IntakeHandoverTest, ASubmitAfterAReloadWorksWithTheNewConfig) {
  ASSERT_FALSE(Submit(Request(Entries({"ward3-nurse"}), "hi")));
  GatewayConfig reloaded = Roster();
  reloaded.pagers = {{"ward3-nurse", 2001, 0}, {"duty-doctor", 1002, 0}};
  reloaded.groups.clear();
  reloaded.classes[PriorityIndex(Priority::kNormal)].expiryMs = 60'000;
  live_.Replace(reloaded);
  ASSERT_FALSE(Submit(Request(Entries({"ward3-nurse"}), "hi")));
  const auto refusal = Submit(Request(Entries({"ward3"}), "hi"));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->why, IntakeRefusal::kUnknownRecipient);
  const std::vector<NewPage>& pages = HandedOver();
  ASSERT_EQ(pages.size(), 2U);
  EXPECT_EQ(pages[0].address, 1001);
  EXPECT_EQ(pages[0].lifetimeMs, 3'600'000);
  EXPECT_EQ(pages[1].address, 2001);
  EXPECT_EQ(pages[1].lifetimeMs, 60'000);
}

}  // namespace
