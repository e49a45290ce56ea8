#include "gateway/page/priority.h"

namespace kestrani {

std::string_view PriorityName(Priority priority) {
  const auto index = PriorityIndex(priority);
  return index < kPriorityNames.size() ? kPriorityNames[index] : std::string_view();
}

std::optional<Priority> PriorityFromName(std::string_view name) {
  for (const Priority priority : kPriorities) {
    if (PriorityName(priority) == name) return priority;
  }
  return std::nullopt;
}

std::optional<Priority> PriorityFromValue(std::int64_t value) {
  if (value < 0 || value >= static_cast<std::int64_t>(kPriorityCount)) return std::nullopt;
  return kPriorities[static_cast<std::size_t>(value)];
}

}  // namespace kestrani
