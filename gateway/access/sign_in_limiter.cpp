#include "gateway/access/sign_in_limiter.h"

#include <algorithm>

namespace kestrani {

SignInLimiter::SignInLimiter(SignInLimits limits) : limits_(limits) {
  limits_.most = std::max<std::size_t>(limits_.most, 1);
  limits_.mostAddresses = std::max<std::size_t>(limits_.mostAddresses, 1);
}

std::optional<std::int64_t> SignInLimiter::WaitS(const std::string& address, UnixMs nowMs) {
  const auto found = byAddress_.find(address);
  if (found == byAddress_.end()) return std::nullopt;
  const Order::iterator entry = found->second;
  if (entry->timesMs.size() < limits_.most) return std::nullopt;
  const std::int64_t leftMs = entry->timesMs.front() + limits_.windowMs - nowMs;
  if (leftMs <= 0) {
    Forget(entry, nowMs);
    return std::nullopt;
  }
  return (leftMs + 999) / 1000;
}

void SignInLimiter::Failed(const std::string& address, UnixMs nowMs) {
  const auto found = byAddress_.find(address);
  if (found != byAddress_.end()) {
    order_.splice(order_.begin(), order_, found->second);
  } else {
    if (byAddress_.size() >= limits_.mostAddresses) {
      byAddress_.erase(order_.back().address);
      order_.pop_back();
    }
    order_.push_front({address, {}});
    byAddress_.emplace(address, order_.begin());
  }
  std::deque<UnixMs>& times = order_.front().timesMs;
  times.push_back(nowMs);
  while (times.size() > limits_.most) times.pop_front();
  Forget(order_.begin(), nowMs);
}

void SignInLimiter::Succeeded(const std::string& address) {
  const auto found = byAddress_.find(address);
  if (found == byAddress_.end()) return;
  order_.erase(found->second);
  byAddress_.erase(found);
}

void SignInLimiter::Forget(Order::iterator entry, UnixMs nowMs) {
  std::deque<UnixMs>& times = entry->timesMs;
  while (!times.empty() && times.front() + limits_.windowMs <= nowMs) times.pop_front();
  if (!times.empty()) return;
  byAddress_.erase(entry->address);
  order_.erase(entry);
}

}  // namespace kestrani
