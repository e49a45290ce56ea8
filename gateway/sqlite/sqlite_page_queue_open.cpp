// OpenSqliteQueue: the connection, the check of the file, its settings and its schema.
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "gateway/sqlite/sqlite_page_queue.h"
#include "gateway/sqlite/sqlite_queue.h"

namespace kestrani {
namespace {

// Version 1 had the pages and their attempts; version 2 added the keys of requests that must be
// stored once only. A file of version 1 is brought to version 2 in place when it is opened.
constexpr std::int64_t kSchemaVersion = 2;

// Waiting and sending pages ("open" ones) are the only ones the indexes hold: the sender's
// queries stay cheap however long the history of confirmed pages grows. The queries name the
// same state term, which is what lets SQLite use these partial indexes.
const char* const kSchema[] = {
    "CREATE TABLE pages("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " address INTEGER NOT NULL,"
    " text BLOB NOT NULL,"
    " source TEXT NOT NULL,"
    " state TEXT NOT NULL CHECK (state IN ('queued', 'sending', 'confirmed', 'refused',"
    "  'unconfirmed', 'failed', 'expired')),"
    " accepted_ms INTEGER NOT NULL,"
    " due_ms INTEGER NOT NULL,"
    " expires_ms INTEGER NOT NULL,"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " last_answer BLOB NOT NULL DEFAULT x'')",
    "CREATE TABLE attempts("
    " page_id INTEGER NOT NULL REFERENCES pages(id),"
    " at_ms INTEGER NOT NULL,"
    " outcome TEXT NOT NULL,"
    " answer BLOB NOT NULL)",
    "CREATE INDEX attempts_of_page ON attempts(page_id)",
    "CREATE INDEX pages_open_by_id ON pages(id, due_ms, expires_ms)"
    " WHERE state IN ('queued', 'sending', 'refused', 'unconfirmed')",
    "CREATE INDEX pages_open_by_due ON pages(due_ms)"
    " WHERE state IN ('queued', 'sending', 'refused', 'unconfirmed')",
    "CREATE INDEX pages_open_by_expiry ON pages(expires_ms)"
    " WHERE state IN ('queued', 'sending', 'refused', 'unconfirmed')",
};

// A key, when it was stored and when it may be forgotten (stored_ms + its window), and the ids of
// the pages stored with it, in the order the request gave them.
const char* const kKeysSchema[] = {
    "CREATE TABLE request_keys("
    " key TEXT PRIMARY KEY,"
    " stored_ms INTEGER NOT NULL,"
    " forget_ms INTEGER NOT NULL)",
    "CREATE INDEX request_keys_by_forget ON request_keys(forget_ms)",
    "CREATE TABLE request_key_pages("
    " key TEXT NOT NULL,"
    " position INTEGER NOT NULL,"
    " page_id INTEGER NOT NULL,"
    " PRIMARY KEY (key, position)) WITHOUT ROWID",
    "PRAGMA user_version = 2",
};

// The rows of a check pragma joined by "; ": "ok" when sound, else what is wrong.
bool CheckRows(sqlite3* db, const char* sql, std::string& result) {
  Statement check(db, sql);
  result.clear();
  int step = check.Step();
  for (; step == Statement::kRow; step = check.Step()) {
    if (!result.empty()) result += "; ";
    result += check.Bytes(0);
  }
  if (step != Statement::kDone) result = SqliteError(db);
  return step == Statement::kDone && result == "ok";
}

bool QueryInt(sqlite3* db, const char* sql, std::int64_t& value) {
  Statement query(db, sql);
  if (query.Step() != Statement::kRow) return false;
  value = query.Int(0);
  return true;
}

bool SetUp(sqlite3* db, SyncMode mode, std::string& reason) {
  Statement journal(db, "PRAGMA journal_mode = WAL");
  if (journal.Step() != Statement::kRow || journal.Bytes(0) != "wal") {
    reason = "cannot use write-ahead logging: " + SqliteError(db);
    return false;
  }
  const char* sync =
      mode == SyncMode::kFull ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL";
  if (!RunSql(db, sync)) {
    reason = "cannot set synchronous commits: " + SqliteError(db);
    return false;
  }
  return true;
}

template <std::size_t N>
bool RunList(sqlite3* db, const char* const (&list)[N]) {
  return std::all_of(std::begin(list), std::end(list),
                     [db](const char* sql) { return RunSql(db, sql); });
}

// Creates the tables of a new file, or adds those a file of an older version lacks. The version
// is read inside the write transaction, so that two connections opening the file at once cannot
// both change it.
bool CheckSchema(sqlite3* db, std::string& reason) {
  Transaction transaction(db);
  std::int64_t version = 0;
  if (!transaction.Began() || !QueryInt(db, "PRAGMA user_version", version)) {
    reason = "cannot read the schema version: " + SqliteError(db);
    return false;
  }
  if (version == kSchemaVersion) return true;
  if (version < 0 || version > kSchemaVersion) {
    reason = "schema version " + std::to_string(version) + " is not one this program keeps (1 to " +
             std::to_string(kSchemaVersion) + ")";
    return false;
  }
  const bool made = (version != 0 || RunList(db, kSchema)) && RunList(db, kKeysSchema);
  if (made && transaction.Commit()) return true;
  reason = (version == 0 ? "cannot create the queue's tables: "
                         : "cannot bring the queue's tables to version 2: ") +
           SqliteError(db);
  return false;
}

bool Prepare(sqlite3* db, SyncMode mode, std::string& reason) {
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  std::string check;
  if (!CheckRows(db, "PRAGMA quick_check", check)) {
    reason = "damaged (quick_check: " + check + ")";
    return false;
  }
  return SetUp(db, mode, reason) && CheckSchema(db, reason);
}

}  // namespace

std::unique_ptr<PageQueue> OpenSqliteQueue(const std::string& path, SyncMode mode,
                                           std::string& reason) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  SqliteDb db(raw);
  if (opened != SQLITE_OK) {
    reason = "queue file " + path + ": cannot open: " +
             (raw != nullptr ? SqliteError(raw) : std::string(sqlite3_errstr(opened)));
    return nullptr;
  }
  std::string why;
  if (!Prepare(db.get(), mode, why)) {
    reason = "queue file " + path + ": " + why;
    return nullptr;
  }
  return std::make_unique<SqlitePageQueue>(std::move(db));
}

SqlitePageQueue::SqlitePageQueue(SqliteDb db) : db_(std::move(db)) {}

SqlitePageQueue::~SqlitePageQueue() = default;

std::string SqlitePageQueue::IntegrityCheck() {
  std::string result;
  CheckRows(Db(), "PRAGMA integrity_check", result);
  return result;
}

bool SqlitePageQueue::CapPages(std::int64_t maxPages) {
  // A pragma takes no bound parameter; the value is a number of this program's, never input.
  const std::string sql = "PRAGMA max_page_count = " + std::to_string(maxPages);
  return RunSql(Db(), sql.c_str()) || Fail("cap the file");
}

bool SqlitePageQueue::Fail(const char* what) {
  lastError_ = std::string("queue: cannot ") + what + ": " + SqliteError(Db());
  return false;
}

}  // namespace kestrani
