#include "gateway/sqlite/page_rows.h"

namespace kestrani {
namespace {

// The columns ReadPage reads, in its order.
constexpr std::string_view kPageColumns =
    "id, address, text, source, state, accepted_ms, due_ms, expires_ms, attempts, last_answer, "
    "priority, recipient, sent_with, pass_code, input, reference, details";

PageState StateFromName(std::string_view name) {
  return PageStateFromName(name).value_or(PageState::kFailed);  // the table's CHECK admits no other
}

AttemptOutcome OutcomeFromName(std::string_view name) {
  return AttemptOutcomeFromName(name).value_or(AttemptOutcome::kUnconfirmed);
}

}  // namespace

std::string SelectPages(std::string_view rest) {
  std::string sql = "SELECT ";
  sql += kPageColumns;
  sql += " FROM pages ";
  sql += rest;
  return sql;
}

StoredPage ReadPage(const Statement& row) {
  StoredPage page;
  page.id = row.Int(0);
  page.address = static_cast<std::int32_t>(row.Int(1));
  page.text = row.Bytes(2);
  page.source = PageSourceFromName(row.Bytes(3)).value_or(PageSource::kSnpp);  // no other written
  page.state = StateFromName(row.Bytes(4));
  page.acceptedMs = row.Int(5);
  page.dueMs = row.Int(6);
  page.expiresMs = row.Int(7);
  page.attempts = static_cast<std::int32_t>(row.Int(8));
  page.lastAnswer = row.Bytes(9);
  page.priority = PriorityFromValue(row.Int(10)).value_or(Priority::kNormal);  // no other written
  page.recipient = row.Bytes(11);
  page.sentWith = row.Int(12);
  page.passCode = row.Bytes(13);
  page.input = row.Bytes(14);
  page.reference = row.Bytes(15);
  page.details = row.Bytes(16);
  return page;
}

Attempt ReadAttempt(const Statement& row) {
  return {row.Int(0), OutcomeFromName(row.Bytes(1)), row.Bytes(2), row.Int(3)};
}

}  // namespace kestrani
