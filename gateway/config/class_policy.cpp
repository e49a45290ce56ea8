#include "gateway/config/config.h"

namespace kestrani {

namespace {

constexpr std::int64_t kAlarmExpiryMs = std::int64_t{24} * 3600 * 1000;
constexpr std::int64_t kLowExpiryMs = std::int64_t{15} * 60 * 1000;
constexpr UnixMs kAlarmLongestRetryMs = 30000;

ClassPolicy DefaultPolicy(const GatewayConfig& config, Priority priority) {
  ClassPolicy policy;
  policy.expiryMs = config.expiryMs;
  policy.attempts = config.attempts;
  switch (priority) {
    case Priority::kAlarm:
      policy.expiryMs = kAlarmExpiryMs;
      policy.attempts = 0;
      policy.retryLongestMs = kAlarmLongestRetryMs;
      break;
    case Priority::kHigh:
      break;
    case Priority::kNormal:
      policy.merge = true;
      break;
    case Priority::kLow:
      policy.expiryMs = kLowExpiryMs;
      policy.merge = true;
      break;
  }
  return policy;
}

}  // namespace

ClassPolicy ClassPolicyOf(const GatewayConfig& config, Priority priority) {
  ClassPolicy policy = DefaultPolicy(config, priority);
  const std::size_t index = PriorityIndex(priority);
  if (index >= config.classes.size()) return policy;
  const ClassSettings& set = config.classes[index];
  policy.expiryMs = set.expiryMs.value_or(policy.expiryMs);
  policy.attempts = set.attempts.value_or(policy.attempts);
  policy.retryFirstMs = set.retryFirstMs.value_or(policy.retryFirstMs);
  policy.retryLongestMs = set.retryLongestMs.value_or(policy.retryLongestMs);
  policy.merge = set.merge.value_or(policy.merge);
  return policy;
}

}  // namespace kestrani
