#include "gateway/sqlite/queue_schema.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gateway/sqlite/sqlite_handle.h"

namespace kestrani {
namespace {

// Version 1 had the pages and their attempts; version 2 added the keys of requests that must be
// stored once only; version 3 each page's class, the recipient it was asked for and the frame
// that carried it; version 4 the pass code of a tracked page. A file of an older version is brought
// to this one in place when it is opened.
constexpr std::int64_t kSchemaVersion = 4;

// A statement of the schema and the version it came with.
struct SchemaStep {
  std::int64_t version;
  std::string sql;
};

// Version 1: the pages and their attempts. Waiting and sending pages ("open" ones) are the only
// ones the indexes hold: the sender's queries stay cheap however long the history of confirmed
// pages grows. Version 2: a key, when it was stored and when it may be forgotten (stored_ms + its
// window), and the ids of the pages stored with it, in the order the request gave them.
// Version 3: a page's class (PriorityIndex: 0 alarm .. 3 low; a page of an older file is normal),
// its recipient ('' for an address given as such) and, on the page and on each attempt, the id of
// the page whose frame carried it (0: its own). The sender walks the open pages by class and id,
// so that index takes the place of the one by id alone. Version 4: the pass code a client must
// give to ask for a page's status ('' for a page no one tracks).
const std::vector<SchemaStep>& Schema() {
  static const std::vector<SchemaStep> steps = {
      {1,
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
       " last_answer BLOB NOT NULL DEFAULT x'')"},
      {1,
       "CREATE TABLE attempts("
       " page_id INTEGER NOT NULL REFERENCES pages(id),"
       " at_ms INTEGER NOT NULL,"
       " outcome TEXT NOT NULL,"
       " answer BLOB NOT NULL)"},
      {1, "CREATE INDEX attempts_of_page ON attempts(page_id)"},
      {1, "CREATE INDEX pages_open_by_id ON pages(id, due_ms, expires_ms) WHERE " + OpenStates()},
      {1, "CREATE INDEX pages_open_by_due ON pages(due_ms) WHERE " + OpenStates()},
      {1, "CREATE INDEX pages_open_by_expiry ON pages(expires_ms) WHERE " + OpenStates()},
      {2,
       "CREATE TABLE request_keys("
       " key TEXT PRIMARY KEY,"
       " stored_ms INTEGER NOT NULL,"
       " forget_ms INTEGER NOT NULL)"},
      {2, "CREATE INDEX request_keys_by_forget ON request_keys(forget_ms)"},
      {2,
       "CREATE TABLE request_key_pages("
       " key TEXT NOT NULL,"
       " position INTEGER NOT NULL,"
       " page_id INTEGER NOT NULL,"
       " PRIMARY KEY (key, position)) WITHOUT ROWID"},
      {3, "ALTER TABLE pages ADD COLUMN priority INTEGER NOT NULL DEFAULT 2"},
      {3, "ALTER TABLE pages ADD COLUMN recipient TEXT NOT NULL DEFAULT ''"},
      {3, "ALTER TABLE pages ADD COLUMN sent_with INTEGER NOT NULL DEFAULT 0"},
      {3, "ALTER TABLE attempts ADD COLUMN sent_with INTEGER NOT NULL DEFAULT 0"},
      {3, "DROP INDEX pages_open_by_id"},
      {3, "CREATE INDEX pages_open_by_class ON pages(priority, id, due_ms, expires_ms) WHERE " +
              OpenStates()},
      {3, "PRAGMA user_version = 3"},
      {4, "ALTER TABLE pages ADD COLUMN pass_code TEXT NOT NULL DEFAULT ''"},
      {4, "PRAGMA user_version = 4"},
  };
  return steps;
}

// Runs the steps of the versions after version, in order.
bool RunStepsAfter(sqlite3* db, std::int64_t version) {
  const std::vector<SchemaStep>& steps = Schema();
  return std::all_of(steps.begin(), steps.end(), [db, version](const SchemaStep& step) {
    return step.version <= version || RunSql(db, step.sql.c_str());
  });
}

bool QueryInt(sqlite3* db, const char* sql, std::int64_t& value) {
  Statement query(db, sql);
  if (query.Step() != Statement::kRow) return false;
  value = query.Int(0);
  return true;
}

}  // namespace

const std::string& OpenStates() {
  static const std::string term = "state IN ('queued', 'sending', 'refused', 'unconfirmed')";
  return term;
}

const std::string& WaitingStates() {
  static const std::string term = OpenStates() + " AND state <> 'sending'";
  return term;
}

// The version is read inside the write transaction, so that two connections opening the file at
// once cannot both change it.
bool CheckSchema(sqlite3* db, std::string& reason) {
  Transaction transaction(db);
  std::int64_t version = 0;
  if (!transaction.Began() || !QueryInt(db, "PRAGMA user_version", version)) {
    return Failed(db, "cannot read the schema version", reason);
  }
  if (version == kSchemaVersion) return true;
  if (version < 0 || version > kSchemaVersion) {
    reason = "schema version " + std::to_string(version) + " is not one this program keeps (1 to " +
             std::to_string(kSchemaVersion) + ")";
    return false;
  }
  const bool made = RunStepsAfter(db, version);
  return (made && transaction.Commit()) ||
         Failed(db,
                version == 0 ? "cannot create the queue's tables"
                             : "cannot bring the queue's tables to version " +
                                   std::to_string(kSchemaVersion),
                reason);
}

}  // namespace kestrani
