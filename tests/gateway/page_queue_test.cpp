// The queue file: the order the sender takes pages in, retries, holds, expiry, a restart after a
// crash mid-send, the attempts' raw bytes, all or none on a full file, the keys of requests stored
// once only, and the checks at open (with the migration of a version 1 file).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "gateway/sqlite/queue_schema.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

constexpr UnixMs kNow = 1'700'000'000'000;
constexpr UnixMs kHour = 3'600'000;

NewPage Page(std::int32_t address, std::string text, UnixMs dueMs = 0) {
  return NewPage{address, std::move(text), dueMs, PageSource::kSnpp};
}

class PageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }
  void Reopen() {
    queue_.reset();
    std::string reason;
    queue_ = OpenSqliteQueue(path_, SyncMode::kNormal, reason);
    ASSERT_TRUE(queue_) << reason;
  }
  std::int64_t AddOne(const NewPage& page, UnixMs lifetimeMs = kHour) {
    const auto ids = queue_->Add({page}, kNow, lifetimeMs);
    EXPECT_TRUE(ids && ids->size() == 1) << queue_->LastError();
    return ids && !ids->empty() ? ids->front() : -1;
  }
  std::int64_t TakeId(UnixMs nowMs) {
    const auto page = queue_->TakeNextDue(nowMs);
    return page ? page->id : -1;
  }
  PageState StateOf(std::int64_t id) { return queue_->Find(id).value_or(StoredPage{}).state; }

  TempDir dir_{"queue"};
  std::string path_ = dir_.file("queue.db");
  std::unique_ptr<PageQueue> queue_;
};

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
  EXPECT_EQ(StateOf(taken->id), PageState::kSending);
  EXPECT_EQ(TakeId(kNow), (*first)[1]);
  EXPECT_EQ(TakeId(kNow), third);
  EXPECT_FALSE(queue_->TakeNextDue(kNow));
  EXPECT_EQ(queue_->LastError(), "");
  EXPECT_EQ(queue_->CountWaiting(), 3);  // sending ones still count
}

TEST_F(PageQueueTest, APageWaitingForItsRetryDoesNotHoldBackLaterOnes) {
  const std::int64_t a = AddOne(Page(10, "a"));
  const std::int64_t b = AddOne(Page(11, "b"));
  ASSERT_EQ(TakeId(kNow), a);
  const Attempt attempt{kNow, AttemptOutcome::kUnconfirmed, ""};
  ASSERT_TRUE(queue_->RecordAttempt(a, attempt, PageState::kUnconfirmed, kNow + 2000));

  EXPECT_EQ(queue_->NextDueMs(), kNow);
  EXPECT_EQ(TakeId(kNow + 1), b);
  EXPECT_FALSE(queue_->TakeNextDue(kNow + 1999));
  EXPECT_EQ(queue_->NextDueMs(), kNow + 2000);
  const auto retry = queue_->TakeNextDue(kNow + 2000);
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->id, a);
  EXPECT_EQ(retry->state, PageState::kUnconfirmed);
  EXPECT_EQ(retry->attempts, 1);
}

TEST_F(PageQueueTest, AHeldPageWaitsForItsTimeAndExpiresALifetimeAfterIt) {
  const std::int64_t held = AddOne(Page(10, "held", kNow + 2 * kHour));
  const std::int64_t now = AddOne(Page(11, "now"));
  EXPECT_EQ(TakeId(kNow), now);
  EXPECT_FALSE(queue_->TakeNextDue(kNow + 2 * kHour - 1));
  EXPECT_EQ(queue_->NextDueMs(), kNow + 2 * kHour);
  EXPECT_TRUE(queue_->ExpireOverdue(kNow + 2 * kHour).empty());
  EXPECT_EQ(TakeId(kNow + 2 * kHour), held);
  EXPECT_EQ(queue_->Find(held)->expiresMs, kNow + 3 * kHour);
}

TEST_F(PageQueueTest, AnOverduePageIsNeverTakenAndThenExpires) {
  const std::int64_t old = AddOne(Page(10, "old"), 1000);
  const std::int64_t fresh = AddOne(Page(11, "fresh"), 5000);
  EXPECT_TRUE(queue_->ExpireOverdue(kNow + 999).empty());
  EXPECT_EQ(TakeId(kNow + 1000), fresh);  // old is past its expiry, even before it is marked
  EXPECT_EQ(queue_->ExpireOverdue(kNow + 1000), std::vector<std::int64_t>{old});
  EXPECT_EQ(StateOf(old), PageState::kExpired);
  EXPECT_EQ(StateOf(fresh), PageState::kSending);  // a page in flight is not expired under it
  EXPECT_TRUE(queue_->ExpireOverdue(kNow + 9000).empty());
  EXPECT_EQ(queue_->CountWaiting(), 1);
}

TEST_F(PageQueueTest, PagesLeftSendingByACrashWaitAgainAsTheyWere) {
  const std::int64_t retried = AddOne(Page(10, "retried"));
  const std::int64_t first = AddOne(Page(11, "first"));
  const std::int64_t untouched = AddOne(Page(12, "untouched"));
  ASSERT_EQ(TakeId(kNow), retried);
  ASSERT_TRUE(queue_->RecordAttempt(retried, {kNow, AttemptOutcome::kRefused, "\x19NO"},
                                    PageState::kRefused, kNow));
  ASSERT_EQ(TakeId(kNow), retried);
  ASSERT_EQ(TakeId(kNow), first);
  Reopen();  // the process died without recording either attempt

  EXPECT_EQ(queue_->RequeueInterrupted(), (std::vector<std::int64_t>{retried, first}));
  const auto again = queue_->Find(retried);
  EXPECT_EQ(again->state, PageState::kRefused);
  EXPECT_EQ(again->attempts, 1);
  EXPECT_EQ(StateOf(first), PageState::kQueued);
  EXPECT_EQ(queue_->Find(first)->attempts, 0);
  EXPECT_EQ(StateOf(untouched), PageState::kQueued);
  EXPECT_EQ(TakeId(kNow), retried);
}

TEST_F(PageQueueTest, AnUnsentPageReturnsWithoutAnAttempt) {
  const std::int64_t id = AddOne(Page(10, "x"));
  const auto taken = queue_->TakeNextDue(kNow);
  ASSERT_TRUE(taken);
  ASSERT_TRUE(queue_->ReturnUnsent(id, taken->state)) << queue_->LastError();
  const auto page = queue_->Find(id);
  EXPECT_EQ(page->state, PageState::kQueued);
  EXPECT_EQ(page->attempts, 0);
  EXPECT_TRUE(queue_->AttemptsOf(id).empty());
  EXPECT_FALSE(queue_->ReturnUnsent(id, PageState::kQueued));  // not sending now
  EXPECT_EQ(TakeId(kNow), id);
  EXPECT_FALSE(queue_->ReturnUnsent(id, PageState::kConfirmed));
  EXPECT_EQ(StateOf(id), PageState::kSending);
}

TEST_F(PageQueueTest, AttemptsKeepTheTransmittersRawBytes) {
  const std::string text("nul\0here\x19", 9);
  const std::int64_t id = AddOne(Page(10, text));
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
  EXPECT_EQ(attempts[0].answer, refused);
  EXPECT_EQ(attempts[1].outcome, AttemptOutcome::kConfirmed);
  EXPECT_EQ(attempts[1].answer, confirmed);
  const auto page = queue_->Find(id);
  EXPECT_EQ(page->text, text);
  EXPECT_EQ(page->lastAnswer, confirmed);
  EXPECT_EQ(page->attempts, 2);
  EXPECT_EQ(page->dueMs, kNow + 2000);  // a final state keeps its last due time
  EXPECT_EQ(queue_->CountWaiting(), 0);
  EXPECT_FALSE(queue_->NextDueMs());
}

TEST_F(PageQueueTest, AFullFileStoresNoneOfTheRequestAndRecovers) {
  AddOne(Page(10, "before"));
  ASSERT_TRUE(queue_->CapPages(1));  // no more pages than the file has now
  const std::string big(200'000, 'x');
  EXPECT_FALSE(queue_->Add({Page(11, "small"), Page(12, big)}, kNow, kHour));
  EXPECT_NE(queue_->LastError().find("full"), std::string::npos) << queue_->LastError();
  EXPECT_EQ(queue_->List().size(), 1u);
  EXPECT_TRUE(queue_->Add({Page(11, "small")}, kNow, kHour));  // room on the pages it has

  ASSERT_TRUE(queue_->CapPages(1'000'000));  // space is back
  EXPECT_TRUE(queue_->Add({Page(12, big)}, kNow, kHour)) << queue_->LastError();
  EXPECT_EQ(queue_->List().size(), 3u);
  EXPECT_EQ(queue_->IntegrityCheck(), "ok");
}

TEST_F(PageQueueTest, TheFileIsSoundAndKeptInWriteAheadLogging) {
  AddOne(Page(10, "x"));
  EXPECT_EQ(queue_->IntegrityCheck(), "ok");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* mode = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &mode, nullptr);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
  sqlite3_finalize(mode);
  sqlite3_close(raw);
}

TEST_F(PageQueueTest, AKeyWithinItsWindowGivesTheFirstIdsAndStoresNothing) {
  const auto first =
      queue_->AddOnce({Page(10, "a"), Page(11, "a")}, "idempotency:k", kHour, kNow, kHour);
  ASSERT_TRUE(first) << queue_->LastError();
  EXPECT_FALSE(first->duplicate);
  ASSERT_EQ(first->ids.size(), 2u);

  const auto repeat =
      queue_->AddOnce({Page(12, "b")}, "idempotency:k", kHour, kNow + kHour - 1, kHour);
  ASSERT_TRUE(repeat) << queue_->LastError();
  EXPECT_TRUE(repeat->duplicate);
  EXPECT_EQ(repeat->ids, first->ids);
  EXPECT_EQ(queue_->List().size(), 2u);

  const auto other = queue_->AddOnce({Page(13, "c")}, "idempotency:j", kHour, kNow, kHour);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->duplicate);

  // Its window has passed: stored anew, and the new ids are the ones a repeat then gets.
  const auto later = queue_->AddOnce({Page(14, "d")}, "idempotency:k", kHour, kNow + kHour, kHour);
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
  const std::vector<NewPage> small = {Page(10, "small")};
  const std::vector<NewPage> big = {Page(11, std::string(200'000, 'x'))};
  AddOne(Page(9, "before"));
  ASSERT_TRUE(queue_->CapPages(1));
  EXPECT_FALSE(queue_->AddAll({{&small, "alertmanager:a", kHour}, {&big, "", 0}}, kNow, kHour));
  EXPECT_EQ(queue_->List().size(), 1u);

  ASSERT_TRUE(queue_->CapPages(1'000'000));
  const auto added = queue_->AddAll(
      {{&small, "alertmanager:a", kHour}, {&big, "", 0}, {&small, "alertmanager:a", kHour}}, kNow,
      kHour);
  ASSERT_TRUE(added) << queue_->LastError();
  ASSERT_EQ(added->size(), 3u);
  EXPECT_FALSE((*added)[0].duplicate) << "the failed group stored no key";
  EXPECT_FALSE((*added)[1].duplicate);
  EXPECT_TRUE((*added)[2].duplicate);
  EXPECT_EQ((*added)[2].ids, (*added)[0].ids);
  EXPECT_EQ(queue_->List().size(), 3u);
}

TEST_F(PageQueueTest, KeysAreForgottenOnceTheirWindowHasPassed) {
  ASSERT_TRUE(queue_->AddOnce({Page(10, "a")}, "alertmanager:short", 1000, kNow, kHour));
  ASSERT_TRUE(queue_->AddOnce({Page(11, "b")}, "idempotency:long", kHour, kNow, kHour));
  EXPECT_EQ(queue_->ForgetKeys(kNow + 999), 0);
  EXPECT_EQ(queue_->ForgetKeys(kNow + 1000), 1);
  EXPECT_EQ(queue_->ForgetKeys(kNow + 1000), 0);
  const auto kept = queue_->AddOnce({Page(12, "c")}, "idempotency:long", kHour, kNow + 1, kHour);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->duplicate);
  EXPECT_EQ(queue_->ForgetKeys(kNow + kHour), 1);
  EXPECT_EQ(queue_->List().size(), 2u) << "forgetting a key keeps its pages";
  EXPECT_EQ(queue_->IntegrityCheck(), "ok");
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs one statement on the file outside of PageQueue.
void Tamper(const std::string& path, const char* sql) {
  sqlite3* raw = nullptr;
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
  ASSERT_TRUE(OpenSqliteQueue(path, SyncMode::kFull, reason)) << reason;
  const std::string expected =
      "attempts: CREATE TABLE attempts( page_id INTEGER NOT NULL REFERENCES pages(id), at_ms "
      "INTEGER NOT NULL, outcome TEXT NOT NULL, answer BLOB NOT NULL)\n"
      "attempts_of_page: CREATE INDEX attempts_of_page ON attempts(page_id)\n"
      "pages: CREATE TABLE pages( id INTEGER PRIMARY KEY AUTOINCREMENT, address INTEGER NOT NULL, "
      "text BLOB NOT NULL, source TEXT NOT NULL, state TEXT NOT NULL CHECK (state IN ('queued', "
      "'sending', 'confirmed', 'refused',  'unconfirmed', 'failed', 'expired')), accepted_ms "
      "INTEGER NOT NULL, due_ms INTEGER NOT NULL, expires_ms INTEGER NOT NULL, attempts INTEGER "
      "NOT NULL DEFAULT 0, last_answer BLOB NOT NULL DEFAULT x'')\n"
      "pages_open_by_due: CREATE INDEX pages_open_by_due ON pages(due_ms) WHERE state IN "
      "('queued', 'sending', 'refused', 'unconfirmed')\n"
      "pages_open_by_expiry: CREATE INDEX pages_open_by_expiry ON pages(expires_ms) WHERE state IN "
      "('queued', 'sending', 'refused', 'unconfirmed')\n"
      "pages_open_by_id: CREATE INDEX pages_open_by_id ON pages(id, due_ms, expires_ms) WHERE "
      "state IN ('queued', 'sending', 'refused', 'unconfirmed')\n"
      "request_key_pages: CREATE TABLE request_key_pages( key TEXT NOT NULL, position INTEGER NOT "
      "NULL, page_id INTEGER NOT NULL, PRIMARY KEY (key, position)) WITHOUT ROWID\n"
      "request_keys: CREATE TABLE request_keys( key TEXT PRIMARY KEY, stored_ms INTEGER NOT NULL, "
      "forget_ms INTEGER NOT NULL)\n"
      "request_keys_by_forget: CREATE INDEX request_keys_by_forget ON request_keys(forget_ms)\n"
      "sqlite_sequence: CREATE TABLE sqlite_sequence(name,seq)\n";
  EXPECT_EQ(SchemaOf(path), expected);
  EXPECT_EQ(UserVersion(path), 2);
}

// The statements' term of open pages, which the partial indexes above name, holds exactly the
// states the page's vocabulary calls waiting, and sending.
TEST(PageQueueOpen, TheOpenStatesAreTheWaitingOnesAndSending) {
  for (int i = 0; i <= static_cast<int>(PageState::kExpired); ++i) {
    const auto state = static_cast<PageState>(i);
    const std::string quoted = "'" + std::string(PageStateName(state)) + "'";
    const bool open = IsWaiting(state) || state == PageState::kSending;
    EXPECT_EQ(OpenStates().find(quoted) != std::string::npos, open) << quoted;
    EXPECT_EQ(WaitingStates().find("state <> " + quoted) != std::string::npos,
              state == PageState::kSending)
        << quoted;
  }
}

TEST(PageQueueOpen, BringsAVersionOneFileToVersionTwoAndKeepsItsPages) {
  TempDir dir("queue");
  const std::string path = dir.file("old.db");
  std::vector<std::int64_t> ids;
  {
    std::string reason;
    auto queue = OpenSqliteQueue(path, SyncMode::kFull, reason);
    ASSERT_TRUE(queue) << reason;
    ids = *queue->Add({Page(10, "old"), Page(11, "older")}, kNow, kHour);
  }
  // Version 1 is version 2 without the tables of the keys.
  Tamper(path, "DROP TABLE request_key_pages; DROP TABLE request_keys; PRAGMA user_version = 1");
  ASSERT_EQ(UserVersion(path), 1);

  std::string reason;
  auto queue = OpenSqliteQueue(path, SyncMode::kFull, reason);
  ASSERT_TRUE(queue) << reason;
  EXPECT_EQ(UserVersion(path), 2);
  const std::vector<StoredPage> pages = queue->List();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].id, ids[0]);
  EXPECT_EQ(pages[1].text, "older");
  const auto added = queue->AddOnce({Page(12, "new")}, "idempotency:k", kHour, kNow, kHour);
  ASSERT_TRUE(added) << queue->LastError();
  EXPECT_GT(added->ids.at(0), ids[1]);
  queue.reset();
  EXPECT_TRUE(OpenSqliteQueue(path, SyncMode::kFull, reason)) << "and opens as version 2";
}

TEST(PageQueueOpen, RefusesAFileItCannotTrustAndNamesIt) {
  TempDir dir("queue");
  const std::string garbage = dir.file("garbage.db");
  WriteFile(garbage, std::string(8192, 'k'));
  const std::string newer = dir.file("newer.db");
  Tamper(newer, "PRAGMA user_version = 3");
  const std::string damaged = dir.file("damaged.db");
  {
    std::string reason;
    auto queue = OpenSqliteQueue(damaged, SyncMode::kFull, reason);
    ASSERT_TRUE(queue) << reason;
    for (int i = 0; i < 200; ++i) queue->Add({Page(10, std::string(500, 'd'))}, kNow, kHour);
  }
  Tamper(damaged, "PRAGMA journal_mode = DELETE");
  {
    std::fstream file(damaged, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(4096 + 8);  // page 2, the root of the pages table, past its first bytes
    file << std::string(64, '\xff');
  }
  for (const std::string& path : {garbage, newer, damaged}) {
    std::string reason;
    EXPECT_FALSE(OpenSqliteQueue(path, SyncMode::kFull, reason)) << path;
    EXPECT_NE(reason.find(path), std::string::npos) << reason;
  }
  std::string reason;
  EXPECT_FALSE(OpenSqliteQueue(dir.file("no/such/folder.db"), SyncMode::kFull, reason));
  EXPECT_NE(reason.find("folder.db"), std::string::npos) << reason;
}

}  // namespace
}  // namespace kestrani
