// A page's class: alarm, high, normal (the default) or low. The sender always takes the due page
// of the highest class first (alarm before high before normal before low), and within a class
// the oldest. Each class has its own policy (ClassPolicy): how long its pages live, how often
// and how soon they are tried again, and whether pages of it that wait for one pager are joined
// into one frame (never for alarm and high). The config gives the policies (config.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gateway/common/clock.h"

namespace kestrani {

// In the order the sender takes them: a lower value goes first. The queue keeps the value.
enum class Priority { kAlarm = 0, kHigh = 1, kNormal = 2, kLow = 3 };
inline constexpr std::size_t kPriorityCount = 4;
inline constexpr std::array<std::string_view, kPriorityCount> kPriorityNames = {"alarm", "high",
                                                                                "normal", "low"};
inline constexpr std::array<Priority, kPriorityCount> kPriorities = {
    Priority::kAlarm, Priority::kHigh, Priority::kNormal, Priority::kLow};

// "alarm", "high", "normal", "low" ("" for a value outside the enum); the class of a name,
// nothing for another text.
std::string_view PriorityName(Priority priority);
std::optional<Priority> PriorityFromName(std::string_view name);
// The class of a value the queue kept (0..3); nothing for another.
std::optional<Priority> PriorityFromValue(std::int64_t value);
constexpr std::size_t PriorityIndex(Priority priority) {
  return static_cast<std::size_t>(priority);
}

// What the pages of one class get.
struct ClassPolicy {
  std::int64_t expiryMs = std::int64_t{3600} * 1000;  // from acceptance (or the hold's end)
  std::int32_t attempts = 5;                          // 0: as many as the expiry leaves time for
  UnixMs retryFirstMs = 2000;                         // the first pause before a retry, doubling
  UnixMs retryLongestMs = 300000;                     // up to this
  bool merge = false;  // waiting pages of the class to one pager go in one frame
};

}  // namespace kestrani
