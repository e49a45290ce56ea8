// The operations of PageQueue on an open file (Open and the checks are in page_queue_open.cpp).
#include "gateway/queue/page_queue.h"

#include <algorithm>

namespace kestrani {
namespace {

PageState StateFromName(std::string_view name) {
  return PageStateFromName(name).value_or(PageState::kFailed);  // the table's CHECK admits no other
}

AttemptOutcome OutcomeFromName(std::string_view name) {
  return AttemptOutcomeFromName(name).value_or(AttemptOutcome::kUnconfirmed);
}

// Reads the columns id, address, text, source, state, accepted_ms, due_ms, expires_ms,
// attempts, last_answer, in that order.
StoredPage ReadPage(const Statement& row) {
  StoredPage page;
  page.id = row.Int(0);
  page.address = static_cast<std::int32_t>(row.Int(1));
  page.text = row.Bytes(2);
  page.source = PageSourceFromName(row.Bytes(3)).value_or(PageSource::kSnpp);  // no other written
  page.state = StateFromName(row.Bytes(4));
  page.acceptedMs = row.Int(5);
  page.dueMs = row.Int(6);
  page.expiresMs = row.Int(7);
  page.attempts = static_cast<std::int32_t>(row.Int(8));
  page.lastAnswer = row.Bytes(9);
  return page;
}

// Steps through a statement whose rows are ids; false when it failed.
bool CollectIds(Statement& statement, std::vector<std::int64_t>& ids) {
  int step = statement.Step();
  for (; step == Statement::kRow; step = statement.Step()) ids.push_back(statement.Int(0));
  std::sort(ids.begin(), ids.end());
  return step == Statement::kDone;
}

}  // namespace

std::optional<std::vector<std::int64_t>> PageQueue::Add(const std::vector<NewPage>& pages,
                                                        UnixMs nowMs, UnixMs lifetimeMs) {
  lastError_.clear();
  Transaction transaction(Db());
  std::vector<std::int64_t> ids;
  if (!transaction.Began() || !Insert(pages, nowMs, lifetimeMs, ids) || !transaction.Commit()) {
    Fail("store pages");
    return std::nullopt;
  }
  return ids;
}

bool PageQueue::Insert(const std::vector<NewPage>& pages, UnixMs nowMs, UnixMs lifetimeMs,
                       std::vector<std::int64_t>& ids) {
  Statement insert(Db(),
                   "INSERT INTO pages(address, text, source, state, accepted_ms, due_ms, "
                   "expires_ms) VALUES(?1, ?2, ?3, 'queued', ?4, ?5, ?6) RETURNING id",
                   Cache());
  ids.reserve(pages.size());
  for (const NewPage& page : pages) {
    const UnixMs dueMs = std::max(page.dueMs, nowMs);
    insert.Bind(1, page.address).BindBlob(2, page.text).BindText(3, PageSourceName(page.source));
    insert.Bind(4, nowMs).Bind(5, dueMs).Bind(6, dueMs + lifetimeMs);
    if (insert.Step() != Statement::kRow) return false;
    ids.push_back(insert.Int(0));
    if (!insert.Done()) return false;
    insert.Reset();
  }
  return true;
}

std::vector<std::int64_t> PageQueue::RequeueInterrupted() {
  lastError_.clear();
  // A page taken from a retry wait goes back to the outcome of its last attempt.
  Statement requeue(Db(),
                    "UPDATE pages SET state = CASE WHEN attempts = 0 THEN 'queued' ELSE "
                    "coalesce((SELECT outcome FROM attempts WHERE page_id = pages.id "
                    "AND outcome IN ('refused', 'unconfirmed') ORDER BY rowid DESC LIMIT 1), "
                    "'unconfirmed') END "
                    "WHERE state IN ('queued', 'sending', 'refused', 'unconfirmed') "
                    "AND state = 'sending' RETURNING id",
                    Cache());
  std::vector<std::int64_t> ids;
  if (!CollectIds(requeue, ids)) Fail("requeue interrupted pages");
  return ids;
}

std::vector<std::int64_t> PageQueue::ExpireOverdue(UnixMs nowMs) {
  lastError_.clear();
  Statement expire(Db(),
                   "UPDATE pages SET state = 'expired' "
                   "WHERE state IN ('queued', 'sending', 'refused', 'unconfirmed') "
                   "AND state <> 'sending' AND expires_ms <= ?1 RETURNING id",
                   Cache());
  std::vector<std::int64_t> ids;
  if (!CollectIds(expire.Bind(1, nowMs), ids)) Fail("expire pages");
  return ids;
}

std::optional<StoredPage> PageQueue::TakeNextDue(UnixMs nowMs) {
  lastError_.clear();
  Transaction transaction(Db());
  std::optional<StoredPage> page;
  if (!transaction.Began() || !ReadNextDue(nowMs, page)) {
    Fail("take a page");
    return std::nullopt;
  }
  if (!page) return std::nullopt;
  Statement mark(Db(), "UPDATE pages SET state = 'sending' WHERE id = ?1", Cache());
  if (!mark.Bind(1, page->id).Done() || !transaction.Commit()) {
    Fail("take a page");
    return std::nullopt;
  }
  return page;
}

bool PageQueue::ReadNextDue(UnixMs nowMs, std::optional<StoredPage>& page) {
  // The unary + keeps SQLite off the due and expiry indexes here: walking the open pages by id
  // finds the first due one at once, where a range of due ones would have to be sorted.
  Statement next(Db(),
                 "SELECT id, address, text, source, state, accepted_ms, due_ms, expires_ms, "
                 "attempts, last_answer FROM pages "
                 "WHERE state IN ('queued', 'sending', 'refused', 'unconfirmed') "
                 "AND state <> 'sending' AND +due_ms <= ?1 AND +expires_ms > ?1 "
                 "ORDER BY id LIMIT 1",
                 Cache());
  const int step = next.Bind(1, nowMs).Step();
  if (step == Statement::kRow) page = ReadPage(next);
  return step == Statement::kRow || step == Statement::kDone;
}

std::optional<UnixMs> PageQueue::NextDueMs() {
  lastError_.clear();
  Statement next(Db(),
                 "SELECT due_ms FROM pages "
                 "WHERE state IN ('queued', 'sending', 'refused', 'unconfirmed') "
                 "AND state <> 'sending' ORDER BY due_ms LIMIT 1",
                 Cache());
  const int step = next.Step();
  if (step == Statement::kRow) return next.Int(0);
  if (step != Statement::kDone) Fail("read the next due time");
  return std::nullopt;
}

bool PageQueue::RecordAttempt(std::int64_t id, const Attempt& attempt, PageState state,
                              UnixMs dueMs) {
  lastError_.clear();
  if (state == PageState::kQueued || state == PageState::kSending) {
    lastError_ = "queue: an attempt cannot leave a page " + std::string(PageStateName(state));
    return false;
  }
  Transaction transaction(Db());
  Statement page(Db(),
                 "UPDATE pages SET state = ?2, attempts = attempts + 1, last_answer = ?3, "
                 "due_ms = CASE WHEN ?5 THEN ?4 ELSE due_ms END "
                 "WHERE id = ?1 AND state = 'sending' RETURNING id",
                 Cache());
  page.Bind(1, id).BindText(2, PageStateName(state)).BindBlob(3, attempt.answer);
  page.Bind(4, dueMs).Bind(5, IsWaiting(state) ? 1 : 0);
  std::vector<std::int64_t> ids;
  if (!transaction.Began() || !CollectIds(page, ids)) return Fail("record an attempt");
  if (ids.empty()) {
    lastError_ = "queue: page " + std::to_string(id) + " is not being sent";
    return false;
  }
  Statement insert(Db(),
                   "INSERT INTO attempts(page_id, at_ms, outcome, answer) "
                   "VALUES(?1, ?2, ?3, ?4)",
                   Cache());
  insert.Bind(1, id).Bind(2, attempt.atMs).BindText(3, AttemptOutcomeName(attempt.outcome));
  insert.BindBlob(4, attempt.answer);
  return (insert.Done() && transaction.Commit()) || Fail("record an attempt");
}

bool PageQueue::ReturnUnsent(std::int64_t id, PageState previous) {
  lastError_.clear();
  if (!IsWaiting(previous)) {
    lastError_ = "queue: a page cannot return to " + std::string(PageStateName(previous));
    return false;
  }
  Statement back(Db(),
                 "UPDATE pages SET state = ?2 WHERE id = ?1 AND state = 'sending' "
                 "RETURNING id",
                 Cache());
  std::vector<std::int64_t> ids;
  if (!CollectIds(back.Bind(1, id).BindText(2, PageStateName(previous)), ids)) {
    return Fail("return a page");
  }
  if (!ids.empty()) return true;
  lastError_ = "queue: page " + std::to_string(id) + " is not being sent";
  return false;
}

std::optional<StoredPage> PageQueue::Find(std::int64_t id) {
  lastError_.clear();
  Statement find(Db(),
                 "SELECT id, address, text, source, state, accepted_ms, due_ms, expires_ms, "
                 "attempts, last_answer FROM pages WHERE id = ?1",
                 Cache());
  const int step = find.Bind(1, id).Step();
  if (step == Statement::kRow) return ReadPage(find);
  if (step != Statement::kDone) Fail("find a page");
  return std::nullopt;
}

std::vector<Attempt> PageQueue::AttemptsOf(std::int64_t id) {
  lastError_.clear();
  Statement list(Db(),
                 "SELECT at_ms, outcome, answer FROM attempts WHERE page_id = ?1 "
                 "ORDER BY rowid",
                 Cache());
  std::vector<Attempt> attempts;
  int step = list.Bind(1, id).Step();
  for (; step == Statement::kRow; step = list.Step()) {
    attempts.push_back({list.Int(0), OutcomeFromName(list.Bytes(1)), list.Bytes(2)});
  }
  if (step != Statement::kDone) Fail("list attempts");
  return attempts;
}

std::vector<StoredPage> PageQueue::List() {
  lastError_.clear();
  Statement list(Db(),
                 "SELECT id, address, text, source, state, accepted_ms, due_ms, expires_ms, "
                 "attempts, last_answer FROM pages ORDER BY id",
                 Cache());
  std::vector<StoredPage> pages;
  int step = list.Step();
  for (; step == Statement::kRow; step = list.Step()) pages.push_back(ReadPage(list));
  if (step != Statement::kDone) Fail("list pages");
  return pages;
}

std::int64_t PageQueue::CountWaiting() {
  lastError_.clear();
  Statement count(Db(),
                  "SELECT count(*) FROM pages "
                  "WHERE state IN ('queued', 'sending', 'refused', 'unconfirmed')",
                  Cache());
  if (count.Step() == Statement::kRow) return count.Int(0);
  Fail("count pages");
  return -1;
}

std::optional<UnixMs> PageQueue::OldestWaitingAcceptedMs() {
  lastError_.clear();
  Statement oldest(Db(),
                   "SELECT accepted_ms FROM pages "
                   "WHERE state IN ('queued', 'sending', 'refused', 'unconfirmed') "
                   "ORDER BY id LIMIT 1",
                   Cache());
  const int step = oldest.Step();
  if (step == Statement::kRow) return oldest.Int(0);
  if (step != Statement::kDone) Fail("read the oldest page");
  return std::nullopt;
}

}  // namespace kestrani
