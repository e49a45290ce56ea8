#include "gateway/sqlite/sqlite_handle.h"

#include <sqlite3.h>

namespace kestrani {

void SqliteClose::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

StatementCache::~StatementCache() {
  for (const auto& entry : idle_) sqlite3_finalize(entry.second);
}

sqlite3_stmt* StatementCache::Take(const char* sql) {
  for (auto entry = idle_.begin(); entry != idle_.end(); ++entry) {
    if (entry->first == sql) {
      sqlite3_stmt* stmt = entry->second;
      idle_.erase(entry);
      return stmt;
    }
  }
  return nullptr;
}

void StatementCache::Give(const char* sql, sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  idle_.emplace_back(sql, stmt);
}

const int Statement::kRow = SQLITE_ROW;
const int Statement::kDone = SQLITE_DONE;

bool RunSql(sqlite3* db, const char* sql) {
  Statement statement(db, sql);
  int result = statement.Step();
  while (result == SQLITE_ROW) result = statement.Step();
  return result == SQLITE_DONE;
}

std::string SqliteError(sqlite3* db) {
  return sqlite3_errmsg(db);
}

bool Failed(sqlite3* db, const std::string& what, std::string& reason) {
  reason = what + ": " + SqliteError(db);
  return false;
}

Statement::Statement(sqlite3* db, const char* sql, StatementCache* cache)
    : cache_(cache), sql_(sql) {
  if (cache_ != nullptr) stmt_ = cache_->Take(sql);
  if (stmt_ != nullptr) return;
  const unsigned int flags = cache_ != nullptr ? SQLITE_PREPARE_PERSISTENT : 0;
  error_ = sqlite3_prepare_v3(db, sql, -1, flags, &stmt_, nullptr);
  if (error_ == SQLITE_OK && stmt_ == nullptr) error_ = SQLITE_MISUSE;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (cache_ != nullptr) {
    cache_->Give(sql_, stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (error_ == SQLITE_OK) error_ = sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::BindText(int index, std::string_view text) {
  if (error_ == SQLITE_OK) {
    error_ =
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  // A zero-length blob still binds as a blob, never as NULL.
  static const char kEmpty = 0;
  const char* data = bytes.empty() ? &kEmpty : bytes.data();
  if (error_ == SQLITE_OK) {
    error_ = sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT);
  }
  return *this;
}

int Statement::Step() {
  if (error_ != SQLITE_OK) return error_;
  return sqlite3_step(stmt_);
}

void Statement::Reset() {
  if (stmt_) sqlite3_reset(stmt_);
}

std::int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Bytes(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

Transaction::Transaction(sqlite3* db) : db_(db) {
  began_ = RunSql(db_, "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  // After a failed COMMIT SQLite may have rolled back on its own already.
  if (began_ && !done_ && sqlite3_get_autocommit(db_) == 0) RunSql(db_, "ROLLBACK");
}

bool Transaction::Commit() {
  if (!began_) return false;
  done_ = RunSql(db_, "COMMIT");
  return done_;
}

}  // namespace kestrani
