#include "gateway/page/page.h"

#include <cstddef>
#include <iterator>

namespace kestrani {
namespace {

// Names as the file keeps them, in the order of the enums.
constexpr std::string_view kStateNames[] = {"queued",      "sending", "confirmed", "refused",
                                            "unconfirmed", "failed",  "expired"};
constexpr std::string_view kOutcomeNames[] = {"confirmed", "refused", "unconfirmed"};

template <typename Enum, typename Names>
std::optional<Enum> FromName(const Names& names, std::string_view name) {
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (names[i] == name) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view PageSourceName(PageSource source) {
  const auto index = static_cast<std::size_t>(source);
  return index < kPageSourceNames.size() ? kPageSourceNames[index] : std::string_view();
}

std::optional<PageSource> PageSourceFromName(std::string_view name) {
  return FromName<PageSource>(kPageSourceNames, name);
}

std::string_view PageStateName(PageState state) {
  return kStateNames[static_cast<std::size_t>(state)];
}

std::optional<PageState> PageStateFromName(std::string_view name) {
  return FromName<PageState>(kStateNames, name);
}

bool IsWaiting(PageState state) {
  return state == PageState::kQueued || state == PageState::kRefused ||
         state == PageState::kUnconfirmed;
}

std::string_view AttemptOutcomeName(AttemptOutcome outcome) {
  return kOutcomeNames[static_cast<std::size_t>(outcome)];
}

std::optional<AttemptOutcome> AttemptOutcomeFromName(std::string_view name) {
  return FromName<AttemptOutcome>(kOutcomeNames, name);
}

}  // namespace kestrani
