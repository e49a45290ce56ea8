// SqlitePageQueue's views for an operator's console: the pages a filter matches, newest first, a
// bounded number at a time, each view going on before the last id of the one before.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/sqlite/page_rows.h"
#include "gateway/sqlite/sqlite_page_queue.h"
#include "gateway/sqlite/view_statements.h"

namespace kestrani {
namespace {

// A set of every state fits the slots of the states.
static_assert(kViewStateSlots == static_cast<int>(PageState::kCancelled) + 1);

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The address a recipient in digits names; -1 (no page's) for digits past any number.
std::int64_t AddressOf(std::string_view digits) {
  std::int64_t address = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), address);
  return error == std::errc() && end == digits.data() + digits.size() ? address : -1;
}

// The terms filter gives (view_statements.h).
unsigned TermsOf(const PageFilter& filter) {
  unsigned terms = 0;
  if (filter.states.size() == 1) terms |= kViewOneState;
  if (filter.states.size() > 1) terms |= kViewStates;
  if (filter.recipient) terms |= AllDigits(*filter.recipient) ? kViewAddress : kViewName;
  if (filter.source) terms |= kViewSource;
  if (filter.acceptedFromMs) terms |= kViewFrom;
  if (filter.acceptedToMs) terms |= kViewTo;
  return terms;
}

// The values of the terms: the states fill their slots in order, the last one again where the
// set has fewer.
void BindTerms(Statement& view, const PageFilter& filter, unsigned terms) {
  if ((terms & (kViewOneState | kViewStates)) != 0) {
    const int slots = (terms & kViewOneState) != 0 ? 1 : kViewStateSlots;
    auto state = filter.states.begin();
    for (int slot = 0; slot < slots; ++slot) {
      view.BindText(kViewFirstState + slot, PageStateName(*state));
      if (std::next(state) != filter.states.end()) ++state;
    }
  }
  if ((terms & kViewName) != 0) view.BindText(kViewNameParameter, *filter.recipient);
  if ((terms & kViewAddress) != 0) view.Bind(kViewAddressParameter, AddressOf(*filter.recipient));
  if ((terms & kViewSource) != 0) {
    view.BindText(kViewSourceParameter, PageSourceName(*filter.source));
  }
  if ((terms & kViewFrom) != 0) view.Bind(kViewFromParameter, *filter.acceptedFromMs);
  if ((terms & kViewTo) != 0) view.Bind(kViewToParameter, *filter.acceptedToMs);
}

}  // namespace

std::optional<PageView> SqlitePageQueue::ListPages(const PageFilter& filter,
                                                   std::optional<std::int64_t> beforeId,
                                                   std::size_t limit) {
  lastError_.clear();
  const std::size_t most = std::clamp<std::size_t>(limit, 1, kMostPagesOfView);
  const unsigned terms = TermsOf(filter);
  Statement view(Db(), ViewSql(terms).c_str(), Cache());
  // One row past the view tells that more match.
  view.Bind(kViewBeforeId, beforeId.value_or(std::numeric_limits<std::int64_t>::max()));
  view.Bind(kViewLimit, static_cast<std::int64_t>(most) + 1);
  BindTerms(view, filter, terms);
  PageView shown;
  bool more = false;
  const bool read = view.EachRow([&] {
    if (shown.pages.size() < most) {
      shown.pages.push_back(ReadPage(view));
    } else {
      more = true;
    }
  });
  if (!read) {
    Fail("list a view of pages");
    return std::nullopt;
  }
  if (more) shown.nextBeforeId = shown.pages.back().id;
  return shown;
}

}  // namespace kestrani
