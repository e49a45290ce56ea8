#include "gateway/sender/retry_plan.h"

#include <algorithm>

namespace kestrani {

UnixMs DoublingPauseMs(UnixMs firstMs, UnixMs mostMs, std::int32_t tryNumber) {
  UnixMs pause = std::max<UnixMs>(firstMs, 0);
  for (std::int32_t n = 1; n < tryNumber && pause < mostMs; ++n) pause *= 2;
  return std::min(pause, mostMs);
}

AttemptPlan PlanAfterAttempt(const AttemptFacts& facts) {
  AttemptPlan plan;
  if (facts.outcome == AttemptOutcome::kConfirmed) return plan;
  plan.dueMs = facts.nowMs + facts.pauseMs;
  if (facts.attemptsAllowed > 0 && facts.attemptsMade >= facts.attemptsAllowed) {
    plan.state = PageState::kFailed;
  } else if (plan.dueMs >= facts.expiresMs) {
    plan.state = PageState::kExpired;
  } else {
    plan.state =
        facts.outcome == AttemptOutcome::kRefused ? PageState::kRefused : PageState::kUnconfirmed;
  }
  return plan;
}

}  // namespace kestrani
