// A time limit that began at construction, for waits given in milliseconds.
//
// kNoTimeLimit is how every wait of the program says "no limit": a Deadline made with it never
// passes and LeftMs then gives kNoTimeLimit throughout, which poll and the console's wait take
// as "wait as long as it takes". Otherwise LeftMs gives the milliseconds left, rounded up and
// never below 0, and Passed tells whether none are left.
#pragma once

#include <chrono>
#include <cstdint>

namespace kestrani {

inline constexpr std::int32_t kNoTimeLimit = -1;

class Deadline {
 public:
  explicit Deadline(std::int32_t ms) : bounded_(ms != kNoTimeLimit) {
    if (bounded_) end_ = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  }
  bool Passed() const { return bounded_ && Clock::now() >= end_; }
  std::int32_t LeftMs() const {
    if (!bounded_) return kNoTimeLimit;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<std::int32_t>(left) : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool bounded_;
  Clock::time_point end_{};
};

}  // namespace kestrani
