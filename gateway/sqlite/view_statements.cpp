#include "gateway/sqlite/view_statements.h"

#include <array>

#include "gateway/sqlite/page_rows.h"

namespace kestrani {
namespace {

std::string StatesTerm(unsigned terms) {
  if ((terms & kViewOneState) != 0) return " AND state = ?" + std::to_string(kViewFirstState);
  if ((terms & kViewStates) == 0) return "";
  std::string term = " AND state IN (";
  for (int slot = 0; slot < kViewStateSlots; ++slot) {
    if (slot > 0) term += ", ";
    term += "?" + std::to_string(kViewFirstState + slot);
  }
  return term + ")";
}

// A term of the view when terms has bit, with its parameter.
std::string TermOf(unsigned terms, unsigned bit, const char* term, int parameter) {
  if ((terms & bit) == 0) return "";
  return std::string(" AND ") + term + std::to_string(parameter);
}

std::string MakeViewSql(unsigned terms) {
  std::string where = "WHERE id < ?" + std::to_string(kViewBeforeId) + StatesTerm(terms);
  where += TermOf(terms, kViewName, "recipient = ?", kViewNameParameter);
  if ((terms & kViewName) != 0) where += " COLLATE NOCASE";
  where += TermOf(terms, kViewAddress, "address = ?", kViewAddressParameter);
  where += TermOf(terms, kViewSource, "source = ?", kViewSourceParameter);
  where += TermOf(terms, kViewFrom, "accepted_ms >= ?", kViewFromParameter);
  where += TermOf(terms, kViewTo, "accepted_ms <= ?", kViewToParameter);
  return SelectPages(where + " ORDER BY id DESC LIMIT ?" + std::to_string(kViewLimit));
}

}  // namespace

const std::string& ViewSql(unsigned terms) {
  static const std::array<std::string, kViewTermSets> statements = [] {
    std::array<std::string, kViewTermSets> made;
    for (unsigned terms = 0; terms < kViewTermSets; ++terms) made[terms] = MakeViewSql(terms);
    return made;
  }();
  return statements[terms % kViewTermSets];
}

}  // namespace kestrani
