// Owners for SQLite's handles: the connection, one prepared statement, one transaction.
//
// Every statement is prepared from a constant text (a literal, or a text built once and kept for
// the life of the program) and takes its values through bound parameters. A Statement whose
// preparation or binding failed reports that error from Step, so a caller checks one result. A
// Transaction begins at once (BEGIN IMMEDIATE: the write lock is taken up front, so it cannot fail
// halfway for want of it) and rolls back when it is dropped without a Commit. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrani {

struct SqliteClose {
  void operator()(sqlite3* db) const;
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteClose>;

// Runs one constant statement that returns no rows needed; false on failure.
bool RunSql(sqlite3* db, const char* sql);

// The connection's last error as a text.
std::string SqliteError(sqlite3* db);

// Keeps what failed and the connection's last error in reason, "what: error"; false.
bool Failed(sqlite3* db, const std::string& what, std::string& reason);

// Prepared statements kept for reuse on one connection, found by the address of their constant
// text, so that the statements run for every page are prepared once. It must go before its
// connection is closed.
class StatementCache {
 public:
  StatementCache() = default;
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

 private:
  friend class Statement;
  sqlite3_stmt* Take(const char* sql);
  void Give(const char* sql, sqlite3_stmt* stmt);

  std::vector<std::pair<const char*, sqlite3_stmt*>> idle_;
};

class Statement {
 public:
  // With a cache, the statement comes from it when it holds one of that text, and goes back to
  // it (reset, its values cleared) at the end; otherwise it is prepared and finalized.
  Statement(sqlite3* db, const char* sql, StatementCache* cache = nullptr);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, as in the SQL (?1, ?2, ...).
  Statement& Bind(int index, std::int64_t value);
  Statement& BindText(int index, std::string_view text);
  Statement& BindBlob(int index, std::string_view bytes);

  // SQLITE_ROW, SQLITE_DONE or the error (also a failed preparation or binding).
  int Step();
  bool Done() { return Step() == kDone; }
  // Steps through the rows, calling onRow() at each; false when the statement failed.
  template <typename OnRow>
  bool EachRow(OnRow onRow) {
    int step = Step();
    for (; step == kRow; step = Step()) onRow();
    return step == kDone;
  }
  // Steps once, calling onRow() when that gives a row; false when the statement failed.
  template <typename OnRow>
  bool FirstRow(OnRow onRow) {
    const int step = Step();
    if (step == kRow) onRow();
    return step == kRow || step == kDone;
  }
  void Reset();  // ready to step again, with the values bound so far

  std::int64_t Int(int column) const;
  std::string Bytes(int column) const;  // text or blob, byte-exact

  static const int kRow;
  static const int kDone;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  StatementCache* cache_;
  const char* sql_;
  int error_ = 0;
};

class Transaction {
 public:
  explicit Transaction(sqlite3* db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool Began() const { return began_; }
  bool Commit();

 private:
  sqlite3* db_;
  bool began_ = false;
  bool done_ = false;
};

}  // namespace kestrani
