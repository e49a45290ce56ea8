// Time as the gateway keeps it: milliseconds since the Unix epoch, read from the system clock.
// Everything that decides by time takes the time as an argument, so that tests pass their own.
#pragma once

#include <chrono>
#include <cstdint>

namespace kestrani {

using UnixMs = std::int64_t;

inline UnixMs NowUnixMs() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  return duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace kestrani
