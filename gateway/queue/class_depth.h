// The depth of the queue as a whole from its depth by class (page_queue.h): the open pages of
// every class, and the earliest of the classes' oldest acceptance times (nothing when none is
// open).
#pragma once

#include <cstdint>
#include <optional>

#include "gateway/common/clock.h"
#include "gateway/queue/page_queue.h"

namespace kestrani {

inline std::int64_t WaitingOf(const DepthByClass& depth) {
  std::int64_t waiting = 0;
  for (const ClassDepth& of : depth) waiting += of.waiting;
  return waiting;
}

inline std::optional<UnixMs> OldestOf(const DepthByClass& depth) {
  std::optional<UnixMs> oldest;
  for (const ClassDepth& of : depth) {
    if (of.oldestAcceptedMs && (!oldest || *of.oldestAcceptedMs < *oldest)) {
      oldest = of.oldestAcceptedMs;
    }
  }
  return oldest;
}

}  // namespace kestrani
