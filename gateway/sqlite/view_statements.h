// The statements of the queue's views (PageQueue::ListPages), written once here so that their
// plans can be checked against the schema. A view's statement names only the terms its filter
// gives, so that SQLite plans each kind of view on its own: there is one statement for each set
// of terms, its text made once for the program's life and its values bound.
//
// Each walks the pages by id from the newest down (id < ?1, at most ?2 rows). The terms: one
// state (?3) or a set of them (?3 .. ?10, a state given twice where the set is smaller), the
// recipient's name (?11, its case ignored) or address (?12), the source (?13), accepted at or
// after ?14 and at or before ?15.
#pragma once

#include <string>

namespace kestrani {

// The terms a view's filter gives, one bit each.
enum ViewTerm : unsigned {
  kViewOneState = 1U << 0,
  kViewStates = 1U << 1,
  kViewName = 1U << 2,
  kViewAddress = 1U << 3,
  kViewSource = 1U << 4,
  kViewFrom = 1U << 5,
  kViewTo = 1U << 6,
};
inline constexpr unsigned kViewTermSets = 1U << 7;

// The parameters of the terms.
inline constexpr int kViewBeforeId = 1;
inline constexpr int kViewLimit = 2;
inline constexpr int kViewFirstState = 3;
inline constexpr int kViewStateSlots = 8;
inline constexpr int kViewNameParameter = 11;
inline constexpr int kViewAddressParameter = 12;
inline constexpr int kViewSourceParameter = 13;
inline constexpr int kViewFromParameter = 14;
inline constexpr int kViewToParameter = 15;

// The statement of that set of terms (below kViewTermSets).
const std::string& ViewSql(unsigned terms);

}  // namespace kestrani
