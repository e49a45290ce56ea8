// The operations of SqlitePageQueue on an open file (opening and the checks are in
// sqlite_page_queue_open.cpp, the keys in sqlite_page_queue_keys.cpp).
#include "gateway/sqlite/sqlite_page_queue.h"

#include <algorithm>
#include <utility>

#include "gateway/queue/class_depth.h"
#include "gateway/sqlite/page_rows.h"
#include "gateway/sqlite/queue_schema.h"
#include "gateway/sqlite/take_statements.h"

namespace kestrani {
namespace {

// Steps through a statement whose rows are ids; false when it failed.
bool CollectIds(Statement& statement, std::vector<std::int64_t>& ids) {
  const bool read = statement.EachRow([&] { ids.push_back(statement.Int(0)); });
  std::sort(ids.begin(), ids.end());
  return read;
}

}  // namespace

std::optional<std::vector<std::int64_t>> SqlitePageQueue::Add(const std::vector<NewPage>& pages,
                                                              UnixMs nowMs, UnixMs lifetimeMs) {
  auto added = AddAll({AddRequest{&pages, {}, 0}}, nowMs, lifetimeMs);
  if (!added) return std::nullopt;
  return std::move(added->front().ids);
}

bool SqlitePageQueue::Insert(const std::vector<NewPage>& pages, UnixMs nowMs, UnixMs lifetimeMs,
                             std::vector<std::int64_t>& ids) {
  Statement insert(Db(),
                   "INSERT INTO pages(address, text, source, state, accepted_ms, due_ms, "
                   "expires_ms, priority, recipient, pass_code, input, reference, details) "
                   "VALUES(?1, ?2, ?3, 'queued', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
                   "RETURNING id",
                   Cache());
  ids.reserve(pages.size());
  for (const NewPage& page : pages) {
    const UnixMs dueMs = std::max(page.dueMs, nowMs);
    const UnixMs lifetime = page.lifetimeMs > 0 ? page.lifetimeMs : lifetimeMs;
    insert.Bind(1, page.address).BindBlob(2, page.text).BindText(3, PageSourceName(page.source));
    insert.Bind(4, nowMs).Bind(5, dueMs).Bind(6, dueMs + lifetime);
    insert.Bind(7, PriorityValue(page.priority)).BindText(8, page.recipient);
    insert.BindText(9, page.passCode).BindText(10, page.input).BindText(11, page.reference);
    insert.BindText(12, page.details);
    if (insert.Step() != Statement::kRow) return false;
    ids.push_back(insert.Int(0));
    if (!insert.Done()) return false;
    insert.Reset();
  }
  return true;
}

std::vector<std::int64_t> SqlitePageQueue::RequeueInterrupted() {
  lastError_.clear();
  // A page taken from a retry wait goes back to the outcome of its last attempt.
  static const std::string kRequeue =
      "UPDATE pages SET state = CASE WHEN attempts = 0 THEN 'queued' ELSE "
      "coalesce((SELECT outcome FROM attempts WHERE page_id = pages.id "
      "AND outcome IN ('refused', 'unconfirmed') ORDER BY rowid DESC LIMIT 1), "
      "'unconfirmed') END WHERE " +
      OpenStates() + " AND state = 'sending' RETURNING id";
  Statement requeue(Db(), kRequeue.c_str(), Cache());
  std::vector<std::int64_t> ids;
  if (!CollectIds(requeue, ids)) Fail("requeue interrupted pages");
  return ids;
}

std::vector<std::int64_t> SqlitePageQueue::ExpireOverdue(UnixMs nowMs) {
  lastError_.clear();
  static const std::string kExpire = "UPDATE pages SET state = 'expired' WHERE " + WaitingStates() +
                                     " AND expires_ms <= ?1 RETURNING id";
  Statement expire(Db(), kExpire.c_str(), Cache());
  std::vector<std::int64_t> ids;
  if (!CollectIds(expire.Bind(1, nowMs), ids)) Fail("expire pages");
  return ids;
}

std::optional<StoredPage> SqlitePageQueue::TakeNextDue(UnixMs nowMs) {
  lastError_.clear();
  Transaction transaction(Db());
  std::optional<StoredPage> page;
  // With no page due, nothing is committed: the transaction rolls back.
  const bool taken = transaction.Began() && ReadNextDue(nowMs, page) &&
                     (!page || (MarkSending(page->id) && transaction.Commit()));
  if (taken) return page;
  Fail("take a page");
  return std::nullopt;
}

bool SqlitePageQueue::ReadNextDue(UnixMs nowMs, std::optional<StoredPage>& page) {
  Statement next(Db(), NextDueSql().c_str(), Cache());
  return next.Bind(1, nowMs).FirstRow([&] { page = ReadPage(next); });
}

bool SqlitePageQueue::MarkSending(std::int64_t id) {
  Statement mark(Db(), "UPDATE pages SET state = 'sending' WHERE id = ?1", Cache());
  return mark.Bind(1, id).Done();
}

std::optional<UnixMs> SqlitePageQueue::NextDueMs() {
  static const std::string kNext =
      "SELECT due_ms FROM pages WHERE " + WaitingStates() + " ORDER BY due_ms LIMIT 1";
  return FirstNumber(kNext, "read the next due time");
}

bool SqlitePageQueue::RecordAttempt(std::int64_t id, const Attempt& attempt, PageState state,
                                    UnixMs dueMs) {
  lastError_.clear();
  if (state == PageState::kQueued || state == PageState::kSending) {
    lastError_ = "queue: an attempt cannot leave a page " + std::string(PageStateName(state));
    return false;
  }
  Transaction transaction(Db());
  Statement page(Db(),
                 "UPDATE pages SET state = ?2, attempts = attempts + 1, last_answer = ?3, "
                 "due_ms = CASE WHEN ?5 THEN ?4 ELSE due_ms END, sent_with = ?6 "
                 "WHERE id = ?1 AND state = 'sending' RETURNING id",
                 Cache());
  page.Bind(1, id).BindText(2, PageStateName(state)).BindBlob(3, attempt.answer);
  page.Bind(4, dueMs).Bind(5, IsWaiting(state) ? 1 : 0).Bind(6, attempt.sentWith);
  std::vector<std::int64_t> ids;
  if (!transaction.Began() || !CollectIds(page, ids)) return Fail("record an attempt");
  if (ids.empty()) return NotSending(id);
  return (InsertAttempt(id, attempt) && transaction.Commit()) || Fail("record an attempt");
}

bool SqlitePageQueue::InsertAttempt(std::int64_t id, const Attempt& attempt) {
  Statement insert(Db(),
                   "INSERT INTO attempts(page_id, at_ms, outcome, answer, sent_with) "
                   "VALUES(?1, ?2, ?3, ?4, ?5)",
                   Cache());
  insert.Bind(1, id).Bind(2, attempt.atMs).BindText(3, AttemptOutcomeName(attempt.outcome));
  return insert.BindBlob(4, attempt.answer).Bind(5, attempt.sentWith).Done();
}

bool SqlitePageQueue::ReturnUnsent(std::int64_t id, PageState previous) {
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
  return !ids.empty() || NotSending(id);
}

bool SqlitePageQueue::NotSending(std::int64_t id) {
  lastError_ = "queue: page " + std::to_string(id) + " is not being sent";
  return false;
}

std::optional<StoredPage> SqlitePageQueue::Find(std::int64_t id) {
  lastError_.clear();
  static const std::string kFind = SelectPages("WHERE id = ?1");
  Statement find(Db(), kFind.c_str(), Cache());
  std::vector<StoredPage> pages = ReadPages(find.Bind(1, id), "find a page");
  if (pages.empty()) return std::nullopt;
  return std::move(pages.front());
}

std::vector<Attempt> SqlitePageQueue::AttemptsOf(std::int64_t id) {
  lastError_.clear();
  Statement list(Db(),
                 "SELECT at_ms, outcome, answer, sent_with FROM attempts WHERE page_id = ?1 "
                 "ORDER BY rowid",
                 Cache());
  std::vector<Attempt> attempts;
  if (!list.Bind(1, id).EachRow([&] { attempts.push_back(ReadAttempt(list)); })) {
    Fail("list attempts");
  }
  return attempts;
}

std::vector<StoredPage> SqlitePageQueue::List() {
  lastError_.clear();
  static const std::string kList = SelectPages("ORDER BY id");
  Statement list(Db(), kList.c_str(), Cache());
  return ReadPages(list, "list pages");
}

std::vector<StoredPage> SqlitePageQueue::ReadPages(Statement& select, const char* what) {
  std::vector<StoredPage> pages;
  if (!select.EachRow([&] { pages.push_back(ReadPage(select)); })) Fail(what);
  return pages;
}

std::int64_t SqlitePageQueue::CountWaiting() {
  lastError_.clear();
  static const std::string kCount = "SELECT count(*) FROM pages WHERE " + OpenStates();
  Statement count(Db(), kCount.c_str(), Cache());
  if (count.Step() == Statement::kRow) return count.Int(0);
  Fail("count pages");
  return -1;
}

std::optional<UnixMs> SqlitePageQueue::OldestWaitingAcceptedMs() {
  const std::optional<DepthByClass> depth = ReadDepthByClass();
  return depth ? OldestOf(*depth) : std::nullopt;
}

// The open pages walked once along the index by class: per class their count and its first id,
// whose acceptance time is then the one row read from the table.
std::optional<DepthByClass> SqlitePageQueue::ReadDepthByClass() {
  lastError_.clear();
  static const std::string kDepth =
      "SELECT priority, waiting, (SELECT accepted_ms FROM pages WHERE id = first) FROM "
      "(SELECT priority, count(*) AS waiting, min(id) AS first FROM pages WHERE " +
      OpenStates() + " GROUP BY priority)";
  Statement read(Db(), kDepth.c_str(), Cache());
  DepthByClass depth{};
  const bool done = read.EachRow([&] {
    const std::optional<Priority> priority = PriorityFromValue(read.Int(0));
    if (!priority) return;  // no other value is written
    depth[PriorityIndex(*priority)] = ClassDepth{read.Int(1), read.Int(2)};
  });
  if (done) return depth;
  Fail("read the depth by class");
  return std::nullopt;
}

std::optional<std::int64_t> SqlitePageQueue::FirstNumber(const std::string& sql, const char* what) {
  lastError_.clear();
  Statement first(Db(), sql.c_str(), Cache());
  std::optional<std::int64_t> number;
  if (!first.FirstRow([&] { number = first.Int(0); })) Fail(what);
  return number;
}

}  // namespace kestrani
