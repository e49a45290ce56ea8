// A time limit that began at construction, for waits given in milliseconds.
//
// A limit of -1 (kNoLimit) never passes: LeftMs then gives -1 throughout, which poll and the
// console's wait take as "no limit". Otherwise LeftMs gives the milliseconds left, rounded up and
// never below 0, and Passed tells whether none are left.
#pragma once

#include <chrono>
#include <cstdint>

class Deadline {
 public:
  static constexpr std::int32_t kNoLimit = -1;

  explicit Deadline(std::int32_t ms) : bounded_(ms >= 0) {
    if (bounded_) end_ = Clock::now() + std::chrono::milliseconds(ms);
  }
  bool Passed() const { return bounded_ && Clock::now() >= end_; }
  std::int32_t LeftMs() const {
    if (!bounded_) return kNoLimit;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<std::int32_t>(left) : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool bounded_;
  Clock::time_point end_{};
};
