// The tables of the queue file, and the state terms its statements share with them.
//
// OpenStates is the term of the open pages (waiting or sending) exactly as the partial indexes
// of every queue file name it; SQLite uses those indexes only for a query that names the same
// term, so the statements take it from here, and it changes only with a new schema version.
// WaitingStates is that term less the page being sent. FromInput is the term of the pages that
// came in by an equipment input, as the partial index of them names it: a statement that looks
// pages up by input and reference names it too. CheckSchema creates the tables of a new
// file, or brings a file of an older version to this one; false with the reason when it cannot.
#pragma once

#include <string>

struct sqlite3;

namespace kestrani {

const std::string& OpenStates();     // state IN ('queued', 'sending', 'refused', 'unconfirmed')
const std::string& WaitingStates();  // the open states AND state <> 'sending'
const std::string& FromInput();      // input <> ''

bool CheckSchema(sqlite3* db, std::string& reason);

}  // namespace kestrani
