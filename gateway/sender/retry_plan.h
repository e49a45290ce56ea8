// What becomes of a page after an attempt, and the growing pauses between tries: pure
// arithmetic on times and counts, no I/O.
//
// DoublingPauseMs is first for try 1, doubled for each try after it, never more than most.
// PlanAfterAttempt: a confirmed page is done; a refused or unconfirmed one waits in that state
// for its retry, due pauseMs after nowMs, unless its attempts are used up (failed; never when
// none are allowed in all, 0: then only its expiry ends it) or that due time is at or past its
// expiry (expired: the queue expires a page at its expiry time).
#pragma once

#include <cstdint>

#include "gateway/common/clock.h"
#include "gateway/page/page.h"

namespace kestrani {

UnixMs DoublingPauseMs(UnixMs firstMs, UnixMs mostMs, std::int32_t tryNumber);

struct AttemptPlan {
  PageState state = PageState::kConfirmed;
  UnixMs dueMs = 0;  // when state is a waiting one
};

struct AttemptFacts {
  AttemptOutcome outcome = AttemptOutcome::kUnconfirmed;
  std::int32_t attemptsMade = 0;     // with this one
  std::int32_t attemptsAllowed = 0;  // in all; 0: no limit but the expiry
  UnixMs expiresMs = 0;
  UnixMs nowMs = 0;
  UnixMs pauseMs = 0;  // before the retry
};

AttemptPlan PlanAfterAttempt(const AttemptFacts& facts);

}  // namespace kestrani
