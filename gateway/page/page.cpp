#include "gateway/page/page.h"

#include <cstddef>
#include <iterator>

namespace kestrani {
namespace {

// Names as the file keeps them, in the order of the enums.
constexpr std::string_view kStateNames[] = {"queued",      "sending", "confirmed", "refused",
                                            "unconfirmed", "failed",  "expired",   "cancelled"};

template <typename Enum, typename Names>
std::optional<Enum> FromName(const Names& names, std::string_view name) {
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (names[i] == name) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// The name of value, "" for one outside the enum.
template <typename Names, typename Enum>
std::string_view NameOf(const Names& names, Enum value) {
  const auto index = static_cast<std::size_t>(value);
  return index < std::size(names) ? names[index] : std::string_view();
}

}  // namespace

std::string_view PageSourceName(PageSource source) {
  return NameOf(kPageSourceNames, source);
}

std::optional<PageSource> PageSourceFromName(std::string_view name) {
  return FromName<PageSource>(kPageSourceNames, name);
}

std::string_view PageStateName(PageState state) {
  return NameOf(kStateNames, state);
}

std::optional<PageState> PageStateFromName(std::string_view name) {
  return FromName<PageState>(kStateNames, name);
}

bool IsWaiting(PageState state) {
  return state == PageState::kQueued || state == PageState::kRefused ||
         state == PageState::kUnconfirmed;
}

std::string_view AttemptOutcomeName(AttemptOutcome outcome) {
  return NameOf(kAttemptOutcomeNames, outcome);
}

std::optional<AttemptOutcome> AttemptOutcomeFromName(std::string_view name) {
  return FromName<AttemptOutcome>(kAttemptOutcomeNames, name);
}

}  // namespace kestrani
