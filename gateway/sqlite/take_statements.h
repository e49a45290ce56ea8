// The statements of the sender's takes, written once here so that their plans can be checked
// against the schema: both walk the open pages along the index by class and id, and neither
// needs a sort.
//
// NextDueSql: the waiting page due at ?1 and not expired, of the highest class, the oldest of it.
// JoinableSql: the waiting pages of class ?1 after id ?2 for address ?3, due at ?4 and not
// expired and not tracked (a tracked page goes on air in a frame of its own), by id, at most ?5
// of them. The unary + keeps SQLite off the due and expiry indexes
// in both: walking by class and id finds the first due page at once, where a range of due ones
// would have to be sorted; and off the index of all pages by address, whose history of a pager
// is no shorter than the open pages of a class.
#pragma once

#include <string>

#include "gateway/sqlite/page_rows.h"
#include "gateway/sqlite/queue_schema.h"

namespace kestrani {

inline const std::string& NextDueSql() {
  static const std::string sql =
      SelectPages("WHERE " + WaitingStates() +
                  " AND +due_ms <= ?1 AND +expires_ms > ?1 ORDER BY priority, id LIMIT 1");
  return sql;
}

inline const std::string& JoinableSql() {
  static const std::string sql =
      SelectPages("WHERE " + WaitingStates() +
                  " AND priority = ?1 AND id > ?2 AND +address = ?3 AND +due_ms <= ?4 "
                  "AND +expires_ms > ?4 AND pass_code = '' ORDER BY id LIMIT ?5");
  return sql;
}

}  // namespace kestrani
