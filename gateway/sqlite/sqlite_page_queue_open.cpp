// OpenSqliteQueue: the connection, the check of the file, its settings and its schema.
#include <sqlite3.h>

#include <memory>
#include <string>

#include "gateway/sqlite/queue_schema.h"
#include "gateway/sqlite/sqlite_page_queue.h"
#include "gateway/sqlite/sqlite_queue.h"

namespace kestrani {
namespace {

// The rows of a check pragma joined by "; ": "ok" when sound, else what is wrong.
bool CheckRows(sqlite3* db, const char* sql, std::string& result) {
  Statement check(db, sql);
  result.clear();
  const bool read = check.EachRow([&] {
    if (!result.empty()) result += "; ";
    result += check.Bytes(0);
  });
  if (!read) result = SqliteError(db);
  return read && result == "ok";
}

bool SetUp(sqlite3* db, SyncMode mode, std::string& reason) {
  Statement journal(db, "PRAGMA journal_mode = WAL");
  if (journal.Step() != Statement::kRow || journal.Bytes(0) != "wal") {
    return Failed(db, "cannot use write-ahead logging", reason);
  }
  const char* sync =
      mode == SyncMode::kFull ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL";
  return RunSql(db, sync) || Failed(db, "cannot set synchronous commits", reason);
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
  return Failed(Db(), std::string("queue: cannot ") + what, lastError_);
}

}  // namespace kestrani
