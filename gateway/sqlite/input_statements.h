// The statements that find and cancel the pages of an equipment input's call, written once here
// so that their plans can be checked against the schema: each walks a partial index of the pages
// that came in by an input, so that neither reads the pages of other calls. The cancel walks the
// open ones of the call only, not its history; the find walks the call's pages by id, newest
// first, without a sort.
//
// CancelWaitingSql: the waiting pages of input ?1 and reference ?2 become cancelled; their ids.
// ByReferenceSql: the pages of input ?1 and reference ?2, newest first, at most ?3 of them.
#pragma once

#include <string>

#include "gateway/sqlite/page_rows.h"
#include "gateway/sqlite/queue_schema.h"

namespace kestrani {

inline const std::string& CancelWaitingSql() {
  static const std::string sql = "UPDATE pages SET state = 'cancelled' WHERE " + FromInput() +
                                 " AND input = ?1 AND reference = ?2 AND " + WaitingStates() +
                                 " RETURNING id";
  return sql;
}

inline const std::string& ByReferenceSql() {
  static const std::string sql = SelectPages("WHERE " + FromInput() +
                                             " AND input = ?1 AND reference = ?2 "
                                             "ORDER BY id DESC LIMIT ?3");
  return sql;
}

}  // namespace kestrani
