// The steps SQLite's planner takes for a statement (EXPLAIN QUERY PLAN, the detail of each row,
// a line each), for the tests that hold a statement to its index; a failure of the test when the
// statement cannot be prepared.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace kestrani {

inline std::string QueryPlanSteps(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* plan = nullptr;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return {};
  }
  std::string steps;
  while (sqlite3_step(plan) == SQLITE_ROW) {
    steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
    steps += "\n";
  }
  sqlite3_finalize(plan);
  return steps;
}

}  // namespace kestrani
