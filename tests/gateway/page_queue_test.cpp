// The queue file: the order the sender takes pages in, retries, holds, expiry, a restart after a
// crash mid-send, the attempts' raw bytes, all or none on a full file, the keys of requests stored
// once only, and the checks at open (with the migration of a file of each older version).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <future>
#include <utility>

#include "gateway/queue/queue_reader.h"
#include "gateway/sqlite/input_statements.h"
#include "gateway/sqlite/queue_schema.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "gateway/sqlite/take_statements.h"
#include "tests/gateway/query_plan.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

// A fixed acceptance time in Unix milliseconds. Each test passes its own now, so no real clock is
// read.
constexpr UnixMs kNow = 1'700'000'000'000;
// One hour in milliseconds, the lifetime AddOne gives a page unless told otherwise.
constexpr UnixMs kHour = 3'600'000;

NewPage Page(std::int32_t address, std::string text, UnixMs dueMs = 0,
             Priority priority = Priority::kNormal) {
  // A due time of 0 puts no hold on the page, so it can be taken at kNow. The source stays at
  // NewPage's default, which the first test reads back as "snpp".
  NewPage page;
  page.address = address;
  page.text = std::move(text);
  page.dueMs = dueMs;
  page.priority = priority;
  return page;
}

class PageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }
  // The old queue is dropped before the file is opened again, so one PageQueue holds it at a time.
  // A test calls Reopen to stand for a restart of the process.
  void Reopen() {
    queue_.reset();
    std::string reason;
    queue_ = OpenSqliteQueue(path_, SyncMode::kNormal, reason);
    ASSERT_TRUE(queue_) << reason;
  }
  // Stores one page accepted at kNow and returns its id. It returns -1 when Add gives no ids,
  // after marking the test failed.
  std::int64_t AddOne(const NewPage& page, UnixMs lifetimeMs = kHour) {
    const auto ids = queue_->Add({page}, kNow, lifetimeMs);
    EXPECT_TRUE(ids && ids->size() == 1) << queue_->LastError();
    return ids && !ids->empty() ? ids->front() : -1;
  }
  // Gives the id of the page the sender would take at nowMs, which TakeNextDue also marks as
  // sending, or -1 when none is due.
  std::int64_t TakeId(UnixMs nowMs) {
    const auto page = queue_->TakeNextDue(nowMs);
    return page ? page->id : -1;
  }
  // An id not in the file yields the state of a default-constructed StoredPage.
  PageState StateOf(std::int64_t id) { return queue_->Find(id).value_or(StoredPage{}).state; }

  // Each test gets its own directory and file, so no state passes between tests.
  TempDir dir_{"queue"};
  std::string path_ = dir_.file("queue.db");
  std::unique_ptr<PageQueue> queue_;
};

// Ids rise with acceptance, both within one Add and across Adds, and takes follow them.
TEST_F(PageQueueTest, TakesPagesInTheOrderTheyWereAccepted) {
  const auto first = queue_->Add({Page(1234, "one"), Page(99, "two")}, kNow, kHour);
  ASSERT_TRUE(first);
  const std::int64_t third = AddOne(Page(500, "three"));
  ASSERT_EQ(first->size(), 2u);
  EXPECT_LT((*first)[0], (*first)[1]);
  EXPECT_LT((*first)[1], third);

  const auto taken = queue_->TakeNextDue(kNow);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, (*first)[0]);
  EXPECT_EQ(taken->address, 1234);
  EXPECT_EQ(taken->text, "one");
  EXPECT_EQ(PageSourceName(taken->source), "snpp");
  EXPECT_EQ(taken->state, PageState::kQueued);  // as it was before the mark
  EXPECT_EQ(taken->acceptedMs, kNow);
  EXPECT_EQ(taken->expiresMs, kNow + kHour);
  // Taking marks the stored page as sending.
  EXPECT_EQ(StateOf(taken->id), PageState::kSending);
  EXPECT_EQ(TakeId(kNow), (*first)[1]);
  EXPECT_EQ(TakeId(kNow), third);
  EXPECT_FALSE(queue_->TakeNextDue(kNow));
  // Running out of due pages is no error, so LastError stays empty.
  EXPECT_EQ(queue_->LastError(), "");
  EXPECT_EQ(queue_->CountWaiting(), 3);  // sending ones still count
}

TEST_F(PageQueueTest, APageWaitingForItsRetryDoesNotHoldBackLaterOnes) {
  const std::int64_t a = AddOne(Page(10, "a"));
  const std::int64_t b = AddOne(Page(11, "b"));
  ASSERT_EQ(TakeId(kNow), a);
  // The third field is the transmitter's answer, empty here.
  const Attempt attempt{kNow, AttemptOutcome::kUnconfirmed, ""};
  // RecordAttempt's last argument is the next due time, so the page waits as unconfirmed until
  // kNow + 2000.
  ASSERT_TRUE(queue_->RecordAttempt(a, attempt, PageState::kUnconfirmed, kNow + 2000));

  // b is still due now, so the earliest due time is kNow, not the retry's.
  EXPECT_EQ(queue_->NextDueMs(), kNow);
  EXPECT_EQ(TakeId(kNow + 1), b);
  // One millisecond before the retry nothing is due, since b is already sending.
  EXPECT_FALSE(queue_->TakeNextDue(kNow + 1999));
  EXPECT_EQ(queue_->NextDueMs(), kNow + 2000);
  const auto retry = queue_->TakeNextDue(kNow + 2000);
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->id, a);
  EXPECT_EQ(retry->state, PageState::kUnconfirmed);
  // The attempt count goes up only when an attempt is recorded, not when a page is taken.
  EXPECT_EQ(retry->attempts, 1);
}

// The highest class first, within it the oldest; a page that is not due (held, or waiting for
// its retry) holds back nothing, whatever its class.
TEST_F(PageQueueTest, TakesTheHighestClassFirstAndWithinItTheOldest) {
  const std::int64_t normal = AddOne(Page(10, "n1"));
  const std::int64_t low = AddOne(Page(11, "l", 0, Priority::kLow));
  const std::int64_t laterNormal = AddOne(Page(12, "n2"));
  const std::int64_t heldAlarm = AddOne(Page(13, "held", kNow + 1000, Priority::kAlarm));
  const std::int64_t high = AddOne(Page(14, "h", 0, Priority::kHigh));
  const std::int64_t alarm = AddOne(Page(15, "a", 0, Priority::kAlarm));
  // The alarm is taken first although it was added last.
  ASSERT_EQ(TakeId(kNow), alarm);
  // The alarm goes back to wait until +2000 and holds back nothing meanwhile.
  ASSERT_TRUE(queue_->RecordAttempt(alarm, {kNow, AttemptOutcome::kUnconfirmed, "", 0},
                                    PageState::kUnconfirmed, kNow + 2000));

  // At kNow the due pages are high, normal, low and laterNormal, since both alarms wait. So high
  // goes first, then normal as the oldest of its class. At +1000 the held alarm is due and beats
  // laterNormal. At +2000 the retried alarm beats low, and then nothing is left.
  const std::vector<std::pair<UnixMs, std::int64_t>> takes = {{kNow, high},
                                                              {kNow, normal},
                                                              {kNow + 1000, heldAlarm},
                                                              {kNow + 1000, laterNormal},
                                                              {kNow + 2000, alarm},
                                                              {kNow + 2000, low},
                                                              {kNow + 2000, -1}};
  for (const auto& [nowMs, id] : takes) EXPECT_EQ(TakeId(nowMs), id) << "at +" << nowMs - kNow;
  // A retry keeps the page's class.
  EXPECT_EQ(queue_->Find(alarm)->priority, Priority::kAlarm);
}

TEST_F(PageQueueTest, KeepsEachPagesClassRecipientLifetimePassCodeAndCall) {
  NewPage named = Page(10, "named", 0, Priority::kLow);
  named.recipient = "ward3-nurse";
  // A page's own lifetime replaces the one given to Add: it expires 900000 ms after acceptance.
  named.lifetimeMs = 900'000;
  named.passCode = "4711081512345678";
  NewPage held = Page(11, "held", kNow + kHour, Priority::kHigh);
  held.recipient = "night-duty";
  // A held page's lifetime counts from its due time, so it expires at kNow + kHour + 1000.
  held.lifetimeMs = 1000;
  held.input = "fire-panel";
  held.reference = "550";
  held.details = "beep 3, transmissions 2";
  // The middle page takes Add's lifetime of an hour and has no recipient.
  ASSERT_TRUE(queue_->Add({named, Page(12, "plain"), held}, kNow, kHour)) << queue_->LastError();

  struct Kept {
    Priority priority;
    std::string recipient;
    UnixMs expiresMs;
    std::string passCode;
    std::string input, reference, details;
  };
  const std::vector<Kept> expected = {
      {Priority::kLow, "ward3-nurse", kNow + 900'000, "4711081512345678", "", "", ""},
      {Priority::kNormal, "", kNow + kHour, "", "", "", ""},
      {Priority::kHigh, "night-duty", kNow + kHour + 1000, "", "fire-panel", "550",
       "beep 3, transmissions 2"}};
  // List gives the pages in id order, which is the order expected is written in.
  const std::vector<StoredPage> pages = queue_->List();
  ASSERT_EQ(pages.size(), expected.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].priority, expected[i].priority) << i;
    EXPECT_EQ(pages[i].recipient, expected[i].recipient) << i;
    EXPECT_EQ(pages[i].expiresMs, expected[i].expiresMs) << i;
    // No page was sent with another's frame, so sentWith is 0 on each.
    EXPECT_EQ(pages[i].sentWith, 0) << i;
    EXPECT_EQ(pages[i].passCode, expected[i].passCode) << i;
    // Find returns the pass code just as List does.
    EXPECT_EQ(queue_->Find(pages[i].id).value_or(StoredPage{}).passCode, expected[i].passCode) << i;
    EXPECT_EQ(pages[i].input, expected[i].input) << i;
    EXPECT_EQ(pages[i].reference, expected[i].reference) << i;
    EXPECT_EQ(pages[i].details, expected[i].details) << i;
  }
}

NewPage CallPage(std::string input, std::string reference, std::string text = "call") {
  // A page from the ESPA front end, whose input and reference together name its call.
  NewPage page = Page(20, std::move(text));
  page.source = PageSource::kEspa;
  page.input = std::move(input);
  page.reference = std::move(reference);
  return page;
}

// A reset cancels the pages of its call that wait (queued, or waiting for a retry), in one go,
// and no other: not the one on its way to the transmitter, not the settled ones, not the pages of
// another call or another input, nor any of a front end without input. A cancelled page is never
// taken, expired or put back by a restart, and no longer counts as open.
TEST_F(PageQueueTest, AResetCancelsTheWaitingPagesOfItsCallAndNoOthers) {
  // The time that every retry and the held page wait for.
  const UnixMs kLater = kNow + kHour;
  // Same address as the call pages but no input. It is held until kLater, so it is not taken at
  // kNow and is no part of the call.
  const std::int64_t lead = AddOne(Page(20, "held, older than the call", kLater));
  // A ten-hour lifetime keeps all these pages from expiring at kLater.
  const auto settled = queue_->Add(
      {CallPage("fire-panel", "550", "refused"), CallPage("fire-panel", "550", "unconfirmed"),
       CallPage("fire-panel", "550", "confirmed"), CallPage("fire-panel", "550", "sending")},
      kNow, 10 * kHour);
  ASSERT_TRUE(settled) << queue_->LastError();
  const struct {
    AttemptOutcome outcome;
    PageState state;
  } attempts[] = {{AttemptOutcome::kRefused, PageState::kRefused},
                  {AttemptOutcome::kUnconfirmed, PageState::kUnconfirmed},
                  {AttemptOutcome::kConfirmed, PageState::kConfirmed}};
  // The lead is held, so the three takes get settled[0], [1] and [2] in order. Refused and
  // unconfirmed keep waiting for a retry at kLater; confirmed is final.
  for (const auto& attempt : attempts) {
    const std::int64_t id = TakeId(kNow);
    ASSERT_TRUE(queue_->RecordAttempt(id, {kNow, attempt.outcome, "", 0}, attempt.state, kLater));
  }
  // The fourth call page is left sending.
  const std::int64_t sending = TakeId(kNow);
  ASSERT_EQ(sending, settled->at(3));
  // One more waiting page of the same call, then pages that differ in reference or in input, or
  // have no input.
  const auto others =
      queue_->Add({CallPage("fire-panel", "550", "queued"), CallPage("fire-panel", "551"),
                   CallPage("nurse-call", "550"), CallPage("", "550"), CallPage("", "")},
                  kNow, 10 * kHour);
  ASSERT_TRUE(others) << queue_->LastError();

  // The call's waiting pages in id order: the refused one, the unconfirmed one and the new queued
  // one.
  const std::vector<std::int64_t> waiting = {settled->at(0), settled->at(1), others->at(0)};
  EXPECT_EQ(queue_->CancelWaiting("fire-panel", "550"), waiting);
  EXPECT_EQ(queue_->CancelWaiting("fire-panel", "550"), std::vector<std::int64_t>{})
      << "none waits any more";
  // An empty input matches nothing, not even the pages stored with an empty input.
  EXPECT_EQ(queue_->CancelWaiting("", "550"), std::vector<std::int64_t>{});
  EXPECT_EQ(queue_->CancelWaiting("", ""), std::vector<std::int64_t>{});
  EXPECT_EQ(queue_->CancelWaiting("FIRE-PANEL", "550"), std::vector<std::int64_t>{})
      << "names are compared exactly";
  for (const std::int64_t id : waiting) EXPECT_EQ(StateOf(id), PageState::kCancelled) << id;
  EXPECT_EQ(StateOf(sending), PageState::kSending);
  EXPECT_EQ(StateOf(settled->at(2)), PageState::kConfirmed);
  EXPECT_EQ(queue_->CountWaiting(), 6);  // the held one, the one being sent and the four others

  // Taken by the sender, alone or joined to the frame of an older page of the pager.
  std::vector<std::int64_t> taken;
  // Each lead taken is followed by the pages joined to its frame. All these pages share address
  // 20, so later ones may come as joined, and either way the ids come out in order.
  for (auto next = queue_->TakeNextDue(kLater); next; next = queue_->TakeNextDue(kLater)) {
    taken.push_back(next->id);
    for (const StoredPage& joined : queue_->TakeJoinable(*next, kLater, 1000, " ")) {
      taken.push_back(joined.id);
    }
  }
  std::vector<std::int64_t> notCancelled = {lead};
  notCancelled.insert(notCancelled.end(), others->begin() + 1, others->end());
  // The lead and the four other pages; no cancelled page, and not the page already sending.
  EXPECT_EQ(taken, notCancelled);
  // Every open page is now sending, which expiry leaves alone, and cancelled pages are final, so
  // nothing expires even 100 hours on.
  EXPECT_EQ(queue_->ExpireOverdue(kNow + 100 * kHour), std::vector<std::int64_t>{});
  // The five pages just taken and the one left sending earlier all go back, while the cancelled
  // ones stay as they are.
  EXPECT_EQ(queue_->RequeueInterrupted().size(), 6u);
  EXPECT_EQ(queue_->CountWaiting(), 6);
  for (const std::int64_t id : waiting) EXPECT_EQ(StateOf(id), PageState::kCancelled) << id;
  // The refused page still shows the one attempt made before it was cancelled.
  EXPECT_EQ(queue_->Find(waiting[0]).value_or(StoredPage{}).attempts, 1) << "its history kept";
}

// The pages of a call, newest first, as many as asked for; those of other calls and of no input
// are not among them.
TEST_F(PageQueueTest, FindsThePagesOfACallNewestFirst) {
  std::vector<NewPage> pages;
  // Five rounds of three pages each, so the ids at positions 0, 3, 6, 9 and 12 are the pages of
  // fire-panel 550.
  for (int i = 0; i < 5; ++i) {
    pages.push_back(CallPage("fire-panel", "550", "call " + std::to_string(i)));
    pages.back().details = "beep " + std::to_string(i);
    pages.push_back(CallPage("fire-panel", "551"));
    pages.push_back(CallPage("", "550"));
  }
  const auto ids = queue_->Add(pages, kNow, kHour);
  ASSERT_TRUE(ids) << queue_->LastError();

  // Asks for at most 3, so the two oldest of the five are left out.
  const auto found = queue_->FindByReference("fire-panel", "550", 3);
  ASSERT_TRUE(found) << queue_->LastError();
  ASSERT_EQ(found->size(), 3u);
  for (std::size_t i = 0; i < found->size(); ++i) {
    // Newest first: i = 0 is round 4, the last one stored.
    const int n = 4 - static_cast<int>(i);
    EXPECT_EQ((*found)[i].id, ids->at(static_cast<std::size_t>(n) * 3)) << i;
    EXPECT_EQ((*found)[i].text, "call " + std::to_string(n)) << i;
    EXPECT_EQ((*found)[i].details, "beep " + std::to_string(n)) << i;
    EXPECT_EQ((*found)[i].source, PageSource::kEspa) << i;
  }
  const struct {
    const char* input;
    const char* reference;
    std::size_t most;
    std::int64_t found;
  } cases[] = {
      {"fire-panel", "550", 100, 5},
      {"fire-panel", "551", SIZE_MAX, 5},
      {"fire-panel", "550", 0, 0},
      {"fire-panel", "552", 16, 0},
      {"", "550", 16, 0},
  };
  // A null result counts as -1, so each case also checks that the lookup did not fail. A limit of
  // 0, an unknown reference and an empty input each give an empty list; SIZE_MAX gives all 5.
  for (const auto& c : cases) {
    const auto pages = queue_->FindByReference(c.input, c.reference, c.most);
    EXPECT_EQ(pages ? static_cast<std::int64_t>(pages->size()) : -1, c.found)
        << c.input << " " << c.reference << " " << c.most;
  }
}

// What a front end asks the reader of a call: its newest pages, no more than a screen of them.
TEST_F(PageQueueTest, TheReaderGivesTheNewestPagesOfACallUpToItsMost) {
  // Four pages more than the reader gives, so the limit can be seen to cut.
  const std::size_t kMore = QueueReader::kMostOfCall + 4;
  const auto ids =
      queue_->Add(std::vector<NewPage>(kMore, CallPage("fire-panel", "550")), kNow, kHour);
  ASSERT_TRUE(ids) << queue_->LastError();
  std::promise<std::optional<std::vector<StoredPage>>> read;
  {
    std::string reason;
    // The reader works on a queue opened separately on the same file and hands its result to the
    // callback. The promise carries the result out to this thread.
    QueueReader reader(OpenSqliteQueue(path_, SyncMode::kNormal, reason));
    reader.FindByReference("fire-panel", "550",
                           [&read](std::optional<std::vector<StoredPage>> pages) {
                             read.set_value(std::move(pages));
                           });
  }
  // Blocks until the callback has set the value.
  const auto pages = read.get_future().get();
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), QueueReader::kMostOfCall);
  // Newest first: the first is the last id stored, and the last is ids[4], so the four oldest are
  // left out.
  EXPECT_EQ(pages->front().id, ids->back());
  EXPECT_EQ(pages->back().id, ids->at(kMore - QueueReader::kMostOfCall));
}

// Beside a lead: its class and address, due and not expired, younger than it, in order, while
// the texts fit the room with the separator before each; the first that does not fit ends the
// run. Each case's pages are put back unsent for the next.
TEST_F(PageQueueTest, TakesThePagesThatFitBesideTheLeadInOrder) {
  // Due at kNow + 1, when the joins run, but older than the lead, so it is never joined. It is the
  // next page taken at the end.
  const std::int64_t early = AddOne(Page(10, "early", kNow + 1));  // due at the join, but older
  const std::int64_t lead = AddOne(Page(10, "lead"));
  const std::int64_t aa = AddOne(Page(10, "aa"));
  // Another address, so it cannot join.
  AddOne(Page(11, "other pager"));
  // Same address, but another class.
  AddOne(Page(10, "low", 0, Priority::kLow));
  // Not due until an hour on.
  AddOne(Page(10, "held", kNow + kHour));
  // A lifetime of 1 ms, so it is past its expiry at kNow + 1.
  AddOne(Page(10, "expired"), 1);
  NewPage tracked = Page(10, "t");
  tracked.passCode = "1234567890123456";  // its client waits for its own frame's answer
  // Pages that may not join, like this one, are passed over without ending the run: bbb still
  // joins after it.
  AddOne(tracked);
  const std::int64_t bbb = AddOne(Page(10, "bbb"));
  const std::int64_t cccc = AddOne(Page(10, "cccc"));
  const std::int64_t d = AddOne(Page(10, "d"));
  const auto taken = queue_->TakeNextDue(kNow);
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->id, lead);

  // "lead" takes 4 bytes, each page after it 3 for " | " and its text.
  const std::vector<std::pair<std::size_t, std::vector<std::int64_t>>> cases = {
      {3, {}},
      {8, {}},
      {9, {aa}},
      {14, {aa}},
      {15, {aa, bbb}},
      {21, {aa, bbb}},  // "d" would fit, but "cccc" ends it
      {22, {aa, bbb, cccc}},
      {100, {aa, bbb, cccc, d}}};
  // "lead" is 4 bytes. " | aa" brings it to 9, " | bbb" to 15, " | cccc" to 22 and " | d" to 26.
  // So rooms 3 and 8 join nothing, and rooms 9 to 14 join aa alone.
  for (const auto& [room, expected] : cases) {
    std::vector<std::int64_t> ids;
    for (const StoredPage& page : queue_->TakeJoinable(*taken, kNow + 1, room, " | ")) {
      ids.push_back(page.id);
      EXPECT_EQ(page.state, PageState::kQueued) << "as it was before the mark";
      EXPECT_EQ(StateOf(page.id), PageState::kSending);
      // Each joined page is put back as it was, so every case starts from the same queue.
      EXPECT_TRUE(queue_->ReturnUnsent(page.id, page.state)) << queue_->LastError();
    }
    EXPECT_EQ(queue_->LastError(), "");
    EXPECT_EQ(ids, expected) << "room " << room;
  }
  // After all the cases, only the lead is still sending.
  for (const StoredPage& page : queue_->List()) {
    EXPECT_EQ(page.state, page.id == lead ? PageState::kSending : PageState::kQueued) << page.id;
  }
  EXPECT_EQ(TakeId(kNow + 1), early);
}

TEST_F(PageQueueTest, ALongRunIsTakenInOrderUpToItsRoom) {
  const std::int64_t lead = AddOne(Page(10, "L"));
  // A hundred one-byte pages behind a one-byte lead.
  const auto ids = queue_->Add(std::vector<NewPage>(100, Page(10, "x")), kNow, kHour);
  ASSERT_TRUE(ids);
  const auto taken = queue_->TakeNextDue(kNow);
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->id, lead);
  // Each join costs 2 bytes, "+" and "x", so a room of 1 + 140 holds exactly 70.
  const std::vector<StoredPage> joined = queue_->TakeJoinable(*taken, kNow, 1 + 70 * 2, "+");
  ASSERT_EQ(joined.size(), 70u);
  for (std::size_t i = 0; i < joined.size(); ++i) EXPECT_EQ(joined[i].id, (*ids)[i]) << i;
  // The 71st page is the next taken, because the joins took the oldest ones, in order.
  EXPECT_EQ(TakeId(kNow), (*ids)[70]);
}

// The page and each attempt name the page whose frame carried it; the page's is its last one's.
TEST_F(PageQueueTest, AnAttemptKeepsTheFrameThatCarriedIt) {
  const std::int64_t lead = AddOne(Page(10, "lead"));
  const std::int64_t joined = AddOne(Page(10, "joined"));
  ASSERT_EQ(TakeId(kNow), lead);
  ASSERT_EQ(TakeId(kNow), joined);
  // Sent within the lead's frame and due again at once.
  ASSERT_TRUE(queue_->RecordAttempt(joined, {kNow, AttemptOutcome::kUnconfirmed, "", lead},
                                    PageState::kUnconfirmed, kNow));
  EXPECT_EQ(queue_->Find(joined)->sentWith, lead);
  ASSERT_EQ(TakeId(kNow), joined);
  // Then sent in its own frame, so this attempt's sentWith is 0.
  ASSERT_TRUE(queue_->RecordAttempt(joined, {kNow + 1, AttemptOutcome::kConfirmed, "\x19OK", 0},
                                    PageState::kConfirmed, 0));
  // The page carries its last attempt's sentWith, so it goes back to 0.
  EXPECT_EQ(queue_->Find(joined)->sentWith, 0);
  const std::vector<Attempt> attempts = queue_->AttemptsOf(joined);
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].sentWith, lead);
  EXPECT_EQ(attempts[1].sentWith, 0);
  // The pages joined to the lead never set the lead's own sentWith.
  EXPECT_EQ(queue_->Find(lead)->sentWith, 0);
}

// Open pages only (sending ones too), each class on its own, its oldest by acceptance; the
// reader gives the same at once with the whole.
TEST_F(PageQueueTest, CountsTheOpenPagesOfEachClassAndTheirOldest) {
  // Accepted 100 ms before the others, so this alarm is the oldest alarm and the first taken.
  ASSERT_TRUE(queue_->Add({Page(9, "done", 0, Priority::kAlarm)}, kNow - 100, kHour));
  ASSERT_TRUE(queue_->Add({Page(10, "n"), Page(11, "l", 0, Priority::kLow)}, kNow, kHour));
  ASSERT_TRUE(queue_->Add({Page(12, "n"), Page(13, "a", 0, Priority::kAlarm)}, kNow + 5, kHour));
  // Taken and confirmed, so it is no longer open.
  const std::int64_t done = TakeId(kNow + 5);
  ASSERT_TRUE(queue_->RecordAttempt(done, {kNow, AttemptOutcome::kConfirmed, "", 0},
                                    PageState::kConfirmed, 0));
  ASSERT_NE(TakeId(kNow + 5), -1);  // the second alarm, sending

  // Alarm: the second alarm, accepted at kNow + 5. Normal: two pages, at kNow and kNow + 5, with
  // the older counting as oldest. Low: one page at kNow. High stays empty.
  DepthByClass expected{};
  expected[PriorityIndex(Priority::kAlarm)] = {1, kNow + 5};
  expected[PriorityIndex(Priority::kNormal)] = {2, kNow};
  expected[PriorityIndex(Priority::kLow)] = {1, kNow};
  const auto depth = queue_->ReadDepthByClass();
  ASSERT_TRUE(depth) << queue_->LastError();
  std::string reason;
  std::promise<QueueReader::Depth> read;
  {
    QueueReader reader(OpenSqliteQueue(path_, SyncMode::kNormal, reason));
    reader.ReadDepth([&read](QueueReader::Depth got) { read.set_value(got); });
  }
  const QueueReader::Depth whole = read.get_future().get();
  for (const Priority priority : kPriorities) {
    const std::size_t i = PriorityIndex(priority);
    EXPECT_EQ((*depth)[i].waiting, expected[i].waiting) << PriorityName(priority);
    EXPECT_EQ((*depth)[i].oldestAcceptedMs, expected[i].oldestAcceptedMs) << PriorityName(priority);
    EXPECT_EQ(whole.byClass[i].waiting, expected[i].waiting) << PriorityName(priority);
  }
  // The reader's whole figures are the sum over the classes, 4 pages, and the oldest of all of
  // them, kNow.
  EXPECT_EQ(whole.waiting, 4);
  EXPECT_EQ(whole.oldestAcceptedMs, kNow);
  // The queue's own whole count and oldest agree with the reader's.
  EXPECT_EQ(queue_->CountWaiting(), 4);
  EXPECT_EQ(queue_->OldestWaitingAcceptedMs(), kNow);
}

TEST_F(PageQueueTest, AHeldPageWaitsForItsTimeAndExpiresALifetimeAfterIt) {
  // Held two hours, and expires its lifetime after its due time, three hours after acceptance.
  const std::int64_t held = AddOne(Page(10, "held", kNow + 2 * kHour));
  const std::int64_t now = AddOne(Page(11, "now"));
  EXPECT_EQ(TakeId(kNow), now);
  EXPECT_FALSE(queue_->TakeNextDue(kNow + 2 * kHour - 1));
  EXPECT_EQ(queue_->NextDueMs(), kNow + 2 * kHour);
  // Reaching its due time does not expire it.
  EXPECT_TRUE(queue_->ExpireOverdue(kNow + 2 * kHour).empty());
  EXPECT_EQ(TakeId(kNow + 2 * kHour), held);
  EXPECT_EQ(queue_->Find(held)->expiresMs, kNow + 3 * kHour);
}

TEST_F(PageQueueTest, AnOverduePageIsNeverTakenAndThenExpires) {
  // Expires at kNow + 1000.
  const std::int64_t old = AddOne(Page(10, "old"), 1000);
  const std::int64_t fresh = AddOne(Page(11, "fresh"), 5000);
  // One millisecond before its expiry it is still open.
  EXPECT_TRUE(queue_->ExpireOverdue(kNow + 999).empty());
  EXPECT_EQ(TakeId(kNow + 1000), fresh);  // old is past its expiry, even before it is marked
  // Expiry is reached when now equals expiresMs, and the call returns the ids it expired.
  EXPECT_EQ(queue_->ExpireOverdue(kNow + 1000), std::vector<std::int64_t>{old});
  EXPECT_EQ(StateOf(old), PageState::kExpired);
  EXPECT_EQ(StateOf(fresh), PageState::kSending);  // a page in flight is not expired under it
  // fresh passed its expiry at kNow + 5000, but it is sending, so nothing is expired.
  EXPECT_TRUE(queue_->ExpireOverdue(kNow + 9000).empty());
  // Only fresh, which is sending, is still open.
  EXPECT_EQ(queue_->CountWaiting(), 1);
}

TEST_F(PageQueueTest, PagesLeftSendingByACrashWaitAgainAsTheyWere) {
  const std::int64_t retried = AddOne(Page(10, "retried"));
  const std::int64_t first = AddOne(Page(11, "first"));
  const std::int64_t untouched = AddOne(Page(12, "untouched"));
  ASSERT_EQ(TakeId(kNow), retried);
  // Refused once, with its retry due at once.
  ASSERT_TRUE(queue_->RecordAttempt(retried, {kNow, AttemptOutcome::kRefused, "\x19NO"},
                                    PageState::kRefused, kNow));
  ASSERT_EQ(TakeId(kNow), retried);
  ASSERT_EQ(TakeId(kNow), first);
  Reopen();  // the process died without recording either attempt

  // Both come back in id order, each to the state it had before it was taken: retried to refused
  // with its one attempt, and first to queued with none.
  EXPECT_EQ(queue_->RequeueInterrupted(), (std::vector<std::int64_t>{retried, first}));
  const auto again = queue_->Find(retried);
  EXPECT_EQ(again->state, PageState::kRefused);
  EXPECT_EQ(again->attempts, 1);
  EXPECT_EQ(StateOf(first), PageState::kQueued);
  EXPECT_EQ(queue_->Find(first)->attempts, 0);
  EXPECT_EQ(StateOf(untouched), PageState::kQueued);
  // retried is due and is the oldest, so it is taken first again.
  EXPECT_EQ(TakeId(kNow), retried);
}

TEST_F(PageQueueTest, AnUnsentPageReturnsWithoutAnAttempt) {
  const std::int64_t id = AddOne(Page(10, "x"));
  const auto taken = queue_->TakeNextDue(kNow);
  ASSERT_TRUE(taken);
  // The state given is the one the take returned, from before the mark.
  ASSERT_TRUE(queue_->ReturnUnsent(id, taken->state)) << queue_->LastError();
  const auto page = queue_->Find(id);
  EXPECT_EQ(page->state, PageState::kQueued);
  EXPECT_EQ(page->attempts, 0);
  EXPECT_TRUE(queue_->AttemptsOf(id).empty());
  EXPECT_FALSE(queue_->ReturnUnsent(id, PageState::kQueued));  // not sending now
  EXPECT_EQ(TakeId(kNow), id);
  // A final state is no state to return to, so the call is refused and the page stays sending.
  EXPECT_FALSE(queue_->ReturnUnsent(id, PageState::kConfirmed));
  EXPECT_EQ(StateOf(id), PageState::kSending);
}

TEST_F(PageQueueTest, AttemptsKeepTheTransmittersRawBytes) {
  // The explicit length keeps the bytes after the NUL, which a plain string literal would cut off.
  const std::string text("nul\0here\x19", 9);
  const std::int64_t id = AddOne(Page(10, text));
  // Answers are also built with explicit lengths, so their NULs are kept.
  const std::string refused("\x00\x19NO\r", 5);
  const std::string confirmed("\x19OK\x00", 4);
  ASSERT_EQ(TakeId(kNow), id);
  ASSERT_TRUE(queue_->RecordAttempt(id, {kNow + 1, AttemptOutcome::kRefused, refused},
                                    PageState::kRefused, kNow + 2000));
  ASSERT_EQ(TakeId(kNow + 2000), id);
  ASSERT_TRUE(queue_->RecordAttempt(id, {kNow + 2001, AttemptOutcome::kConfirmed, confirmed},
                                    PageState::kConfirmed, 0));
  EXPECT_FALSE(queue_->RecordAttempt(id, {kNow, AttemptOutcome::kConfirmed, ""},
                                     PageState::kConfirmed, 0));  // no longer sending

  const auto attempts = queue_->AttemptsOf(id);
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].atMs, kNow + 1);
  EXPECT_EQ(attempts[0].outcome, AttemptOutcome::kRefused);
  // The answer comes back byte for byte, NULs and all.
  EXPECT_EQ(attempts[0].answer, refused);
  EXPECT_EQ(attempts[1].outcome, AttemptOutcome::kConfirmed);
  EXPECT_EQ(attempts[1].answer, confirmed);
  const auto page = queue_->Find(id);
  EXPECT_EQ(page->text, text);
  EXPECT_EQ(page->lastAnswer, confirmed);
  EXPECT_EQ(page->attempts, 2);
  EXPECT_EQ(page->dueMs, kNow + 2000);  // a final state keeps its last due time
  EXPECT_EQ(queue_->CountWaiting(), 0);
  // With nothing open there is no next due time.
  EXPECT_FALSE(queue_->NextDueMs());
}

TEST_F(PageQueueTest, AFullFileStoresNoneOfTheRequestAndRecovers) {
  AddOne(Page(10, "before"));
  ASSERT_TRUE(queue_->CapPages(1));  // no more pages than the file has now
  // Too large to fit in the pages the file already has.
  const std::string big(200'000, 'x');
  // The small page would fit but is not stored either: the request is stored whole or not at all.
  EXPECT_FALSE(queue_->Add({Page(11, "small"), Page(12, big)}, kNow, kHour));
  // LastError says the file is full.
  EXPECT_NE(queue_->LastError().find("full"), std::string::npos) << queue_->LastError();
  EXPECT_EQ(queue_->List().size(), 1u);
  EXPECT_TRUE(queue_->Add({Page(11, "small")}, kNow, kHour));  // room on the pages it has

  ASSERT_TRUE(queue_->CapPages(1'000'000));  // space is back
  EXPECT_TRUE(queue_->Add({Page(12, big)}, kNow, kHour)) << queue_->LastError();
  EXPECT_EQ(queue_->List().size(), 3u);
  // Being full leaves the file sound.
  EXPECT_EQ(queue_->IntegrityCheck(), "ok");
}

TEST_F(PageQueueTest, TheFileIsSoundAndKeptInWriteAheadLogging) {
  AddOne(Page(10, "x"));
  EXPECT_EQ(queue_->IntegrityCheck(), "ok");
  sqlite3* raw = nullptr;
  // A second, read-only connection, so the mode read is the file's own, outside PageQueue.
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* mode = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &mode, nullptr);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
  sqlite3_finalize(mode);
  sqlite3_close(raw);
}

TEST_F(PageQueueTest, AKeyWithinItsWindowGivesTheFirstIdsAndStoresNothing) {
  // AddOnce takes the key's window, the acceptance time and the pages' lifetime, in that order.
  // The first use of a key stores its pages.
  const auto first =
      queue_->AddOnce({Page(10, "a"), Page(11, "a")}, "idempotency:k", kHour, kNow, kHour);
  ASSERT_TRUE(first) << queue_->LastError();
  EXPECT_FALSE(first->duplicate);
  ASSERT_EQ(first->ids.size(), 2u);

  // One millisecond before the window ends, a repeat gets the first ids back and its own page is
  // not stored.
  const auto repeat =
      queue_->AddOnce({Page(12, "b")}, "idempotency:k", kHour, kNow + kHour - 1, kHour);
  ASSERT_TRUE(repeat) << queue_->LastError();
  EXPECT_TRUE(repeat->duplicate);
  EXPECT_EQ(repeat->ids, first->ids);
  EXPECT_EQ(queue_->List().size(), 2u);

  // Another key has nothing to do with the first.
  const auto other = queue_->AddOnce({Page(13, "c")}, "idempotency:j", kHour, kNow, kHour);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->duplicate);

  // Its window has passed: stored anew, and the new ids are the ones a repeat then gets.
  const auto later = queue_->AddOnce({Page(14, "d")}, "idempotency:k", kHour, kNow + kHour, kHour);
  // At kNow + kHour the window has ended: it is open at its start and closed at its end. The key
  // now points at the new ids.
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->duplicate);
  EXPECT_EQ(queue_->List().size(), 4u);
  const auto again =
      queue_->AddOnce({Page(15, "e")}, "idempotency:k", kHour, kNow + kHour + 1, kHour);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->duplicate);
  EXPECT_EQ(again->ids, later->ids);
  EXPECT_EQ(queue_->List().size(), 4u);
}

TEST_F(PageQueueTest, AGroupIsStoredAllOrNoneAndARepeatWithinItIsADuplicate) {
  // Each AddAll entry is a list of pages, a key and the key's window; an empty key with 0 stores
  // no key.
  const std::vector<NewPage> small = {Page(10, "small")};
  const std::vector<NewPage> big = {Page(11, std::string(200'000, 'x'))};
  AddOne(Page(9, "before"));
  ASSERT_TRUE(queue_->CapPages(1));
  // The large group overflows the capped file, so the small group and its key are not stored
  // either.
  EXPECT_FALSE(queue_->AddAll({{&small, "alertmanager:a", kHour}, {&big, "", 0}}, kNow, kHour));
  EXPECT_EQ(queue_->List().size(), 1u);

  ASSERT_TRUE(queue_->CapPages(1'000'000));
  // The third entry repeats the first one's key within the same call and gets the first one's ids.
  const auto added = queue_->AddAll(
      {{&small, "alertmanager:a", kHour}, {&big, "", 0}, {&small, "alertmanager:a", kHour}}, kNow,
      kHour);
  ASSERT_TRUE(added) << queue_->LastError();
  ASSERT_EQ(added->size(), 3u);
  EXPECT_FALSE((*added)[0].duplicate) << "the failed group stored no key";
  EXPECT_FALSE((*added)[1].duplicate);
  EXPECT_TRUE((*added)[2].duplicate);
  EXPECT_EQ((*added)[2].ids, (*added)[0].ids);
  // The page from before, the small one and the large one; the repeat stored nothing.
  EXPECT_EQ(queue_->List().size(), 3u);
}

TEST_F(PageQueueTest, KeysAreForgottenOnceTheirWindowHasPassed) {
  // A key with a 1000 ms window and another with an hour's.
  ASSERT_TRUE(queue_->AddOnce({Page(10, "a")}, "alertmanager:short", 1000, kNow, kHour));
  ASSERT_TRUE(queue_->AddOnce({Page(11, "b")}, "idempotency:long", kHour, kNow, kHour));
  // ForgetKeys returns how many keys it dropped. A key goes once now reaches its forget time.
  EXPECT_EQ(queue_->ForgetKeys(kNow + 999), 0);
  EXPECT_EQ(queue_->ForgetKeys(kNow + 1000), 1);
  EXPECT_EQ(queue_->ForgetKeys(kNow + 1000), 0);
  // The hour key is still known, so this is a duplicate.
  const auto kept = queue_->AddOnce({Page(12, "c")}, "idempotency:long", kHour, kNow + 1, kHour);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->duplicate);
  EXPECT_EQ(queue_->ForgetKeys(kNow + kHour), 1);
  EXPECT_EQ(queue_->List().size(), 2u) << "forgetting a key keeps its pages";
  EXPECT_EQ(queue_->IntegrityCheck(), "ok");
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Overwrites the file with exactly these bytes.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs one statement on the file outside of PageQueue.
void Tamper(const std::string& path, const char* sql) {
  sqlite3* raw = nullptr;
  // sqlite3_open opens read-write and creates the file when it is missing, so a test can make a
  // file from nothing this way.
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
}

std::int64_t UserVersion(const std::string& path) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* version = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &version, nullptr);
  const std::int64_t value =
      sqlite3_step(version) == SQLITE_ROW ? sqlite3_column_int64(version, 0) : -1;
  sqlite3_finalize(version);
  sqlite3_close(raw);
  return value;
}

// The name and the CREATE text of every table and index of the file, by name, one a line.
std::string SchemaOf(const std::string& path) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* rows = nullptr;
  // Rows with no SQL, such as a primary key's automatic index, are left out. Sorting by name lets
  // two files' schemas be compared as text.
  sqlite3_prepare_v2(raw, "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name",
                     -1, &rows, nullptr);
  std::string schema;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    schema += reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
    schema += ": ";
    schema += reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
    schema += "\n";
  }
  sqlite3_finalize(rows);
  sqlite3_close(raw);
  return schema;
}

// What a new file holds is what every file made before holds: the partial indexes work only for
// queries that name their state term as it stands here.
TEST(PageQueueOpen, ANewFileHasTheSchemaOfTheFilesBeforeIt) {
  TempDir dir("queue");
  const std::string path = dir.file("new.db");
  std::string reason;
  // Opening a path that does not exist yet creates the file with the current schema.
  ASSERT_TRUE(OpenSqliteQueue(path, SyncMode::kFull, reason)) << reason;
  const std::string expected =
      "attempts: CREATE TABLE attempts( page_id INTEGER NOT NULL REFERENCES pages(id), at_ms "
      "INTEGER NOT NULL, outcome TEXT NOT NULL, answer BLOB NOT NULL, sent_with INTEGER NOT NULL "
      "DEFAULT 0)\n"
      "attempts_of_page: CREATE INDEX attempts_of_page ON attempts(page_id)\n"
      "pages: CREATE TABLE \"pages\"( id INTEGER PRIMARY KEY AUTOINCREMENT, address INTEGER NOT "
      "NULL, text BLOB NOT NULL, source TEXT NOT NULL, state TEXT NOT NULL CHECK (state IN "
      "('queued', 'sending', 'confirmed', 'refused',  'unconfirmed', 'failed', 'expired', "
      "'cancelled')), accepted_ms INTEGER NOT NULL, due_ms INTEGER NOT NULL, expires_ms INTEGER "
      "NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, last_answer BLOB NOT NULL DEFAULT x'', "
      "priority INTEGER NOT NULL DEFAULT 2, recipient TEXT NOT NULL DEFAULT '', sent_with INTEGER "
      "NOT NULL DEFAULT 0, pass_code TEXT NOT NULL DEFAULT '', input TEXT NOT NULL DEFAULT '', "
      "reference TEXT NOT NULL DEFAULT '', details TEXT NOT NULL DEFAULT '')\n"
      "pages_by_address: CREATE INDEX pages_by_address ON pages(address, id)\n"
      "pages_by_recipient: CREATE INDEX pages_by_recipient ON pages(recipient COLLATE NOCASE, id)\n"
      "pages_by_source: CREATE INDEX pages_by_source ON pages(source, id)\n"
      "pages_of_input: CREATE INDEX pages_of_input ON pages(input, reference, id) WHERE input <> "
      "''\n"
      "pages_open_by_class: CREATE INDEX pages_open_by_class ON pages(priority, id, due_ms, "
      "expires_ms) WHERE state IN ('queued', 'sending', 'refused', 'unconfirmed')\n"
      "pages_open_by_due: CREATE INDEX pages_open_by_due ON pages(due_ms) WHERE state IN "
      "('queued', 'sending', 'refused', 'unconfirmed')\n"
      "pages_open_by_expiry: CREATE INDEX pages_open_by_expiry ON pages(expires_ms) WHERE state IN "
      "('queued', 'sending', 'refused', 'unconfirmed')\n"
      "pages_open_of_input: CREATE INDEX pages_open_of_input ON pages(input, reference) WHERE "
      "state IN ('queued', 'sending', 'refused', 'unconfirmed') AND input <> ''\n"
      "request_key_pages: CREATE TABLE request_key_pages( key TEXT NOT NULL, position INTEGER NOT "
      "NULL, page_id INTEGER NOT NULL, PRIMARY KEY (key, position)) WITHOUT ROWID\n"
      "request_keys: CREATE TABLE request_keys( key TEXT PRIMARY KEY, stored_ms INTEGER NOT NULL, "
      "forget_ms INTEGER NOT NULL)\n"
      "request_keys_by_forget: CREATE INDEX request_keys_by_forget ON request_keys(forget_ms)\n"
      "sqlite_sequence: CREATE TABLE sqlite_sequence(name,seq)\n";
  EXPECT_EQ(SchemaOf(path), expected);
  // Files of the current version carry user_version 6.
  EXPECT_EQ(UserVersion(path), 6);
}

// The statements' term of open pages, which the partial indexes above name, holds exactly the
// states the page's vocabulary calls waiting, and sending.
TEST(PageQueueOpen, TheOpenStatesAreTheWaitingOnesAndSending) {
  // Walks every state from 0 to kCancelled, which takes the states to be numbered without gaps,
  // with kCancelled last.
  for (int i = 0; i <= static_cast<int>(PageState::kCancelled); ++i) {
    const auto state = static_cast<PageState>(i);
    const std::string quoted = "'" + std::string(PageStateName(state)) + "'";
    const bool open = IsWaiting(state) || state == PageState::kSending;
    // A state is in the open term exactly when it waits or is sending.
    EXPECT_EQ(OpenStates().find(quoted) != std::string::npos, open) << quoted;
    // The waiting term is the open term with sending left out, so "state <> 'sending'" appears in
    // it and no other state is excluded.
    EXPECT_EQ(WaitingStates().find("state <> " + quoted) != std::string::npos,
              state == PageState::kSending)
        << quoted;
  }
}

// The tables of a file of version 1, as that version made them, and what versions 2 to 4 added.
constexpr const char* kVersionOneTables =
    "CREATE TABLE pages( id INTEGER PRIMARY KEY AUTOINCREMENT, address INTEGER NOT NULL, text BLOB "
    "NOT NULL, source TEXT NOT NULL, state TEXT NOT NULL CHECK (state IN ('queued', 'sending', "
    "'confirmed', 'refused',  'unconfirmed', 'failed', 'expired')), accepted_ms INTEGER NOT NULL, "
    "due_ms INTEGER NOT NULL, expires_ms INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, "
    "last_answer BLOB NOT NULL DEFAULT x'');"
    "CREATE TABLE attempts( page_id INTEGER NOT NULL REFERENCES pages(id), at_ms INTEGER NOT "
    "NULL, outcome TEXT NOT NULL, answer BLOB NOT NULL);"
    "CREATE INDEX attempts_of_page ON attempts(page_id);"
    "CREATE INDEX pages_open_by_id ON pages(id, due_ms, expires_ms) WHERE state IN ('queued', "
    "'sending', 'refused', 'unconfirmed');"
    "CREATE INDEX pages_open_by_due ON pages(due_ms) WHERE state IN ('queued', 'sending', "
    "'refused', 'unconfirmed');"
    "CREATE INDEX pages_open_by_expiry ON pages(expires_ms) WHERE state IN ('queued', 'sending', "
    "'refused', 'unconfirmed');";
// Version 1's CHECK has no cancelled state, and its open index, pages_open_by_id, is dropped in
// version 3. Version 2 adds the tables of request keys.
constexpr const char* kVersionTwoTables =
    "CREATE TABLE request_keys( key TEXT PRIMARY KEY, stored_ms INTEGER NOT NULL, forget_ms "
    "INTEGER NOT NULL);"
    "CREATE INDEX request_keys_by_forget ON request_keys(forget_ms);"
    "CREATE TABLE request_key_pages( key TEXT NOT NULL, position INTEGER NOT NULL, page_id "
    "INTEGER NOT NULL, PRIMARY KEY (key, position)) WITHOUT ROWID;";
// The added priority defaults to 2, which the migration test reads back as normal for old pages.
constexpr const char* kVersionThreeSteps =
    "ALTER TABLE pages ADD COLUMN priority INTEGER NOT NULL DEFAULT 2;"
    "ALTER TABLE pages ADD COLUMN recipient TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE pages ADD COLUMN sent_with INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE attempts ADD COLUMN sent_with INTEGER NOT NULL DEFAULT 0;"
    "DROP INDEX pages_open_by_id;"
    "CREATE INDEX pages_open_by_class ON pages(priority, id, due_ms, expires_ms) WHERE state IN "
    "('queued', 'sending', 'refused', 'unconfirmed');";
constexpr const char* kVersionFourSteps =
    "ALTER TABLE pages ADD COLUMN pass_code TEXT NOT NULL DEFAULT '';";

// A file of version 5 is one of this version without the indexes of the views.
void MakeVersionFiveTables(const std::string& path) {
  std::string reason;
  // Starts from a file made new, so every other table and index is already current.
  ASSERT_TRUE(OpenSqliteQueue(path, SyncMode::kFull, reason)) << reason;
  Tamper(path,
         "DROP INDEX pages_by_source; DROP INDEX pages_by_recipient; DROP INDEX pages_by_address;"
         "PRAGMA user_version = 5");
}

// A file of that version holding a waiting page (1) and one refused once (2), waiting for its
// retry an hour on; a third page was stored and is gone (its id given out all the same). From
// version 4 on, the refused page is tracked.
void MakeOldFile(const std::string& path, int version) {
  // Times are written into the SQL as decimal literals.
  const std::string now = std::to_string(kNow);
  const std::string later = std::to_string(kNow + kHour);
  // Version 5's tables exist already, so only the rows below are added.
  if (version == 5) MakeVersionFiveTables(path);
  // The steps of each version up to the one asked for, then that version's number.
  const std::string tables =
      version == 5
          ? ""
          : std::string(kVersionOneTables) + (version >= 2 ? kVersionTwoTables : "") +
                (version >= 3 ? kVersionThreeSteps : "") + (version >= 4 ? kVersionFourSteps : "") +
                "PRAGMA user_version = " + std::to_string(version) + ";";
  // The pages get ids 1, 2 and 3 in order, and the attempt names page 2. Deleting page 3 leaves
  // its id used, since AUTOINCREMENT never gives an id twice.
  const std::string sql =
      tables +
      "INSERT INTO pages(address, text, source, state, accepted_ms, due_ms, expires_ms) "
      "VALUES(10, 'old', 'snpp', 'queued', " +
      now + ", " + now + ", " + later +
      ");"
      "INSERT INTO pages(address, text, source, state, accepted_ms, due_ms, expires_ms, attempts,"
      " last_answer) VALUES(11, 'retried', 'http', 'refused', " +
      now + ", " + later + ", " + later +
      ", 1, x'194e4f');"
      "INSERT INTO attempts(page_id, at_ms, outcome, answer) VALUES(2, " +
      now +
      ", 'refused', x'194e4f');"
      "INSERT INTO pages(address, text, source, state, accepted_ms, due_ms, expires_ms) "
      "VALUES(12, 'gone', 'snpp', 'confirmed', " +
      now + ", " + now + ", " + later +
      ");"
      "DELETE FROM pages WHERE id = 3;" +
      (version >= 4 ? "UPDATE pages SET pass_code = '4711' WHERE id = 2;" : "");
  Tamper(path, sql.c_str());
}

TEST(PageQueueOpen, BringsAFileOfAnOlderVersionToThisOneAndKeepsItsPages) {
  TempDir dir("queue");
  // A file made new, whose schema every migrated file must match.
  const std::string fresh = dir.file("fresh.db");
  std::string reason;
  ASSERT_TRUE(OpenSqliteQueue(fresh, SyncMode::kFull, reason)) << reason;
  for (const int version : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(version);
    const std::string path = dir.file("version" + std::to_string(version) + ".db");
    MakeOldFile(path, version);
    ASSERT_EQ(UserVersion(path), version);
    auto queue = OpenSqliteQueue(path, SyncMode::kFull, reason);
    ASSERT_TRUE(queue) << reason;
    // Opening the file migrates it to version 6.
    EXPECT_EQ(UserVersion(path), 6);
    EXPECT_EQ(SchemaOf(path), SchemaOf(fresh));
    // Every page is in the views with its id.
    const std::optional<PageView> view = queue->ListPages({}, std::nullopt, 10);
    ASSERT_TRUE(view) << queue->LastError();
    ASSERT_EQ(view->pages.size(), 2u);
    EXPECT_EQ(view->pages[0].id, 2);
    EXPECT_EQ(view->pages[0].text, "retried");
    EXPECT_EQ(view->pages[1].id, 1);
    EXPECT_EQ(view->pages[1].text, "old");

    // The old page is a normal one: an alarm accepted after it still goes first. Its id is
    // after the gone page's: no id is given twice.
    const auto alarm = queue->Add({Page(12, "new", 0, Priority::kAlarm)}, kNow, kHour);
    ASSERT_TRUE(alarm) << queue->LastError();
    // The new page gets id 4, after the deleted page 3.
    EXPECT_EQ(alarm->at(0), 4);
    // The alarm is taken before the older page, which the migration made normal.
    EXPECT_EQ(queue->TakeNextDue(kNow).value_or(StoredPage{}).id, alarm->at(0));
    const auto old = queue->TakeNextDue(kNow);
    ASSERT_TRUE(old) << queue->LastError();
    EXPECT_EQ(old->id, 1);
    EXPECT_EQ(old->text, "old");
    EXPECT_EQ(old->priority, Priority::kNormal);
    EXPECT_EQ(old->recipient, "");
    EXPECT_EQ(old->input, "");
    EXPECT_EQ(old->reference, "");
    EXPECT_EQ(old->details, "");
    const auto retried = queue->Find(2);
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->state, PageState::kRefused);
    EXPECT_EQ(retried->text, "retried");
    EXPECT_EQ(retried->source, PageSource::kHttp);
    EXPECT_EQ(retried->attempts, 1);
    EXPECT_EQ(retried->lastAnswer, "\x19NO");
    EXPECT_EQ(retried->dueMs, kNow + kHour);
    EXPECT_EQ(retried->sentWith, 0);
    EXPECT_EQ(retried->passCode, version >= 4 ? "4711" : "") << "an old page is tracked by no one";
    EXPECT_FALSE(queue->Find(3)) << "the gone page stays gone";
    ASSERT_EQ(queue->AttemptsOf(2).size(), 1u);
    EXPECT_EQ(queue->AttemptsOf(2)[0].answer, "\x19NO");
    EXPECT_EQ(queue->AttemptsOf(2)[0].sentWith, 0);
    // The key tables work whatever version the file came from.
    EXPECT_TRUE(queue->AddOnce({Page(13, "keyed")}, "idempotency:k", kHour, kNow, kHour))
        << queue->LastError();
    // The table now takes the cancelled state.
    NewPage call = Page(14, "fire");
    call.input = "fire-panel";
    call.reference = "550";
    // Files of versions 1 to 4 had no cancelled state in their CHECK; cancelling here shows the
    // migrated table accepts it.
    ASSERT_TRUE(queue->Add({call}, kNow, kHour)) << queue->LastError();
    const auto cancelled = queue->CancelWaiting("fire-panel", "550");
    ASSERT_TRUE(cancelled) << queue->LastError();
    EXPECT_EQ(cancelled->size(), 1u);
    EXPECT_EQ(queue->IntegrityCheck(), "ok");
    // The queue is closed before the file is opened again.
    queue.reset();
    EXPECT_TRUE(OpenSqliteQueue(path, SyncMode::kFull, reason)) << "and opens as it is now";
  }
}

// The sender's takes walk the open pages along the index by class and id and need no sort,
// also behind a long history of confirmed pages; so do the cancel and the find of a call along
// the indexes of the pages of an input.
TEST(PageQueueOpen, TheTakesAndTheCallsWalkTheirIndexWithoutASort) {
  TempDir dir("queue");
  const std::string path = dir.file("history.db");
  {
    std::string reason;
    auto queue = OpenSqliteQueue(path, SyncMode::kNormal, reason);
    ASSERT_TRUE(queue) << reason;
  }
  // Of the 20000 rows, only every thousandth is queued, 20 in all, and the rest are confirmed.
  // Priority cycles from 0 to 3, even rows belong to fire-panel, and the reference is i % 20.
  Tamper(path,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
         "INSERT INTO pages(address, text, source, state, accepted_ms, due_ms, expires_ms, "
         "priority, input, reference) SELECT i % 50, 'x', 'snpp', CASE WHEN i % 1000 = 0 THEN "
         "'queued' ELSE 'confirmed' END, i, i, i + 1000, i % 4, CASE WHEN i % 2 = 0 THEN "
         "'fire-panel' ELSE '' END, i % 20 FROM n");
  sqlite3* raw = nullptr;
  // Plans are read on a read-only connection to the same file, after the rows are in.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // The cancel of a call walks its open pages only; the find of a call its pages by id.
  const std::pair<std::string, const char*> statements[] = {
      {NextDueSql(), "pages_open_by_class"},
      {JoinableSql(), "pages_open_by_class"},
      {CancelWaitingSql(), "pages_open_of_input"},
      {ByReferenceSql(), "pages_of_input"},
  };
  for (const auto& [sql, index] : statements) {
    // Each statement's plan must name its index.
    const std::string steps = QueryPlanSteps(raw, sql);
    EXPECT_NE(steps.find(std::string("USING INDEX ") + index), std::string::npos) << sql << steps;
    // A TEMP B-TREE in the plan would mean SQLite sorts the rows itself instead of walking the
    // index in order.
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << sql << steps;
  }
  sqlite3_close(raw);
}

TEST(PageQueueOpen, RefusesAFileItCannotTrustAndNamesIt) {
  TempDir dir("queue");
  const std::string garbage = dir.file("garbage.db");
  // 8192 bytes with no SQLite header.
  WriteFile(garbage, std::string(8192, 'k'));
  const std::string newer = dir.file("newer.db");
  // A new file whose only content is a user version above the current 6.
  Tamper(newer, "PRAGMA user_version = 7");
  const std::string damaged = dir.file("damaged.db");
  {
    std::string reason;
    auto queue = OpenSqliteQueue(damaged, SyncMode::kFull, reason);
    ASSERT_TRUE(queue) << reason;
    // 200 pages of 500 bytes spread the pages table over many database pages.
    for (int i = 0; i < 200; ++i) queue->Add({Page(10, std::string(500, 'd'))}, kNow, kHour);
  }
  // Leaving write-ahead logging folds the log back into the main file, so the bytes overwritten
  // below belong to the table itself.
  Tamper(damaged, "PRAGMA journal_mode = DELETE");
  {
    std::fstream file(damaged, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(4096 + 8);  // page 2, the root of the pages table, past its first bytes
    file << std::string(64, '\xff');
  }
  // Each file is refused, and the reason names its path.
  for (const std::string& path : {garbage, newer, damaged}) {
    std::string reason;
    EXPECT_FALSE(OpenSqliteQueue(path, SyncMode::kFull, reason)) << path;
    EXPECT_NE(reason.find(path), std::string::npos) << reason;
  }
  std::string reason;
  // A file in a folder that does not exist cannot be created, and the reason still names it.
  EXPECT_FALSE(OpenSqliteQueue(dir.file("no/such/folder.db"), SyncMode::kFull, reason));
  EXPECT_NE(reason.find("folder.db"), std::string::npos) << reason;
}

}  // namespace
}  // namespace kestrani
