// How often a client address may fail to sign in to the console, as pure logic on the caller's
// clock: after `most` failed sign-ins within windowMs an address waits until the first of them
// is windowMs old. WaitS gives the whole seconds (rounded up) still to wait, or nothing when the
// address may try; a success clears its failures. At most mostAddresses addresses are
// remembered: a new one beyond them forgets the one that failed longest ago, so a flood of
// addresses costs bounded memory. The address is the caller's text of the client (an IPv6
// client may be named by its /64).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "gateway/common/clock.h"

namespace kestrani {

struct SignInLimits {
  std::size_t most = 5;
  std::int64_t windowMs = std::int64_t{5} * 60 * 1000;
  std::size_t mostAddresses = 10000;
};

class SignInLimiter {
 public:
  explicit SignInLimiter(SignInLimits limits = {});

  std::optional<std::int64_t> WaitS(const std::string& address, UnixMs nowMs);
  void Failed(const std::string& address, UnixMs nowMs);
  void Succeeded(const std::string& address);

  std::size_t size() const { return byAddress_.size(); }

 private:
  struct Failures {
    std::string address;
    std::deque<UnixMs> timesMs;  // the latest `most`, oldest first
  };
  using Order = std::list<Failures>;  // the latest failure first

  // Drops the failures older than the window; forgets the address when none is left.
  void Forget(Order::iterator entry, UnixMs nowMs);

  SignInLimits limits_;
  Order order_;
  std::unordered_map<std::string, Order::iterator> byAddress_;
};

}  // namespace kestrani
