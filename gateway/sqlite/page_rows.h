// The rows of the queue file's pages and attempts as the queue's statements read them.
//
// SelectPages gives a SELECT of a page's columns from the pages table followed by rest (its
// WHERE and ORDER BY); ReadPage reads a row of it. ReadAttempt reads the columns at_ms, outcome,
// answer and sent_with of the attempts table, in that order. PriorityValue is what the priority
// column keeps for a class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/page/page.h"
#include "gateway/page/priority.h"
#include "gateway/sqlite/sqlite_handle.h"

namespace kestrani {

constexpr std::int64_t PriorityValue(Priority priority) {
  return static_cast<std::int64_t>(PriorityIndex(priority));
}

std::string SelectPages(std::string_view rest);
StoredPage ReadPage(const Statement& row);
Attempt ReadAttempt(const Statement& row);

}  // namespace kestrani
