#include "gateway/sqlite/queue_schema.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gateway/sqlite/sqlite_handle.h"

namespace kestrani {
namespace {

// Version 1 had the pages and their attempts; version 2 added the keys of requests that must be
// stored once only; version 3 each page's class, the recipient it was asked for and the frame
// that carried it; version 4 the pass code of a tracked page; version 5 the cancelled state and
// the equipment input a page came in by; version 6 the indexes of an operator's views. A file of an
// older version is brought to this one in place when it is opened.
constexpr std::int64_t kSchemaVersion = 6;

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
// give to ask for a page's status ('' for a page no one tracks). Version 5: the state cancelled,
// which the CHECK of the pages table must admit; SQLite cannot change a CHECK in place, so the
// table is made anew beside the old one, the rows copied, the old one dropped and the new one
// renamed to it (the way SQLite's own documentation gives), with its indexes made again. The last
// id given out is carried over, so that no id is given twice (pages of the old table may have
// been removed since). New are the equipment input a page came in by, its reference and details
// ('' for the other front ends), and two indexes of the pages of an input by reference: all of
// them (to show a call's history, newest first) and the open ones (to cancel those of a call
// without walking its history). Version 6: indexes for the views of an operator's console, which
// walk all pages newest first: by source, by recipient (its case ignored, as the config ignores
// it) and by address, each ending in the id so that a view of one of them walks it in the order
// shown. There is none by state: SQLite would take it for the sender's statements over the
// partial indexes of the open pages (and sort), and a view by state finds its pages soon enough
// walking the pages by id. None by acceptance time either: a view walks by id however it is
// filtered, so SQLite takes no index of a time for it.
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
      {5,
       "CREATE TABLE pages_v5("
       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
       " address INTEGER NOT NULL,"
       " text BLOB NOT NULL,"
       " source TEXT NOT NULL,"
       " state TEXT NOT NULL CHECK (state IN ('queued', 'sending', 'confirmed', 'refused',"
       "  'unconfirmed', 'failed', 'expired', 'cancelled')),"
       " accepted_ms INTEGER NOT NULL,"
       " due_ms INTEGER NOT NULL,"
       " expires_ms INTEGER NOT NULL,"
       " attempts INTEGER NOT NULL DEFAULT 0,"
       " last_answer BLOB NOT NULL DEFAULT x'',"
       " priority INTEGER NOT NULL DEFAULT 2,"
       " recipient TEXT NOT NULL DEFAULT '',"
       " sent_with INTEGER NOT NULL DEFAULT 0,"
       " pass_code TEXT NOT NULL DEFAULT '',"
       " input TEXT NOT NULL DEFAULT '',"
       " reference TEXT NOT NULL DEFAULT '',"
       " details TEXT NOT NULL DEFAULT '')"},
      {5,
       "INSERT INTO pages_v5(id, address, text, source, state, accepted_ms, due_ms, expires_ms,"
       " attempts, last_answer, priority, recipient, sent_with, pass_code)"
       " SELECT id, address, text, source, state, accepted_ms, due_ms, expires_ms, attempts,"
       " last_answer, priority, recipient, sent_with, pass_code FROM pages ORDER BY id"},
      // The copy gave the new table the highest id it holds; the old one's last id may be higher.
      {5, "DELETE FROM sqlite_sequence WHERE name = 'pages_v5'"},
      {5,
       "INSERT INTO sqlite_sequence(name, seq)"
       " SELECT 'pages_v5', seq FROM sqlite_sequence WHERE name = 'pages'"},
      {5, "DROP TABLE pages"},  // its indexes go with it; its row of sqlite_sequence too
      {5, "ALTER TABLE pages_v5 RENAME TO pages"},
      {5, "CREATE INDEX pages_open_by_due ON pages(due_ms) WHERE " + OpenStates()},
      {5, "CREATE INDEX pages_open_by_expiry ON pages(expires_ms) WHERE " + OpenStates()},
      {5, "CREATE INDEX pages_open_by_class ON pages(priority, id, due_ms, expires_ms) WHERE " +
              OpenStates()},
      {5, "CREATE INDEX pages_of_input ON pages(input, reference, id) WHERE " + FromInput()},
      {5, "CREATE INDEX pages_open_of_input ON pages(input, reference) WHERE " + OpenStates() +
              " AND " + FromInput()},
      {5, "PRAGMA user_version = 5"},
      {6, "CREATE INDEX pages_by_source ON pages(source, id)"},
      {6, "CREATE INDEX pages_by_recipient ON pages(recipient COLLATE NOCASE, id)"},
      {6, "CREATE INDEX pages_by_address ON pages(address, id)"},
      {6, "PRAGMA user_version = 6"},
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

const std::string& FromInput() {
  static const std::string term = "input <> ''";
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
