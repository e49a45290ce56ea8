// PageQueue::Open: the connection, the check of the file, its settings and its schema.
#include <sqlite3.h>

#include <string>

#include "gateway/page_queue.h"

namespace kestrani {
namespace {

constexpr std::int64_t kSchemaVersion = 1;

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
    "PRAGMA user_version = 1",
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

bool CreateSchema(sqlite3* db, std::string& reason) {
  Transaction transaction(db);
  for (const char* sql : kSchema) {
    if (!transaction.Began() || !RunSql(db, sql)) {
      reason = "cannot create the queue's tables: " + SqliteError(db);
      return false;
    }
  }
  if (transaction.Commit()) return true;
  reason = "cannot create the queue's tables: " + SqliteError(db);
  return false;
}

bool CheckSchema(sqlite3* db, std::string& reason) {
  std::int64_t version = 0;
  if (!QueryInt(db, "PRAGMA user_version", version)) {
    reason = "cannot read the schema version: " + SqliteError(db);
    return false;
  }
  if (version == 0) return CreateSchema(db, reason);
  if (version == kSchemaVersion) return true;
  reason = "schema version " + std::to_string(version) + " is not the version " +
           std::to_string(kSchemaVersion) + " this program keeps";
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

std::unique_ptr<PageQueue> PageQueue::Open(const std::string& path, SyncMode mode,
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
  return std::unique_ptr<PageQueue>(new PageQueue(std::move(db)));
}

PageQueue::PageQueue(SqliteDb db) : db_(std::move(db)) {}

PageQueue::~PageQueue() = default;

std::string PageQueue::IntegrityCheck() {
  std::string result;
  CheckRows(Db(), "PRAGMA integrity_check", result);
  return result;
}

bool PageQueue::CapPages(std::int64_t maxPages) {
  // A pragma takes no bound parameter; the value is a number of this program's, never input.
  const std::string sql = "PRAGMA max_page_count = " + std::to_string(maxPages);
  return RunSql(Db(), sql.c_str()) || Fail("cap the file");
}

bool PageQueue::Fail(const char* what) {
  lastError_ = std::string("queue: cannot ") + what + ": " + SqliteError(Db());
  return false;
}

}  // namespace kestrani
