// A TCP relay on 127.0.0.1 between a client (Alertmanager) and the gateway's HTTP port, that cuts
// the first request whose bytes hold a marker: from its first bytes on, the client's bytes still
// go to the gateway but nothing comes back, and the cut comes `cutAfter` later, or (without
// cutAfter, or when it comes first) when the gateway's answer arrives, which is dropped. At the
// cut it runs the action (the test kills the gateway there) and closes both connections: the
// client sees its connection end without an answer.
// Every other connection is relayed as it is, to the port upstreamPort gives at its start; a
// connection the gateway refuses is closed at once. One connection at a time, on a thread of its
// own, stopped and joined by the destructor.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace gateway_e2e {

class CuttingRelay {
 public:
  using Clock = std::chrono::steady_clock;

  CuttingRelay(std::function<int()> upstreamPort, std::string marker,
               std::optional<std::chrono::milliseconds> cutAfter, std::function<void()> action);
  ~CuttingRelay();
  CuttingRelay(const CuttingRelay&) = delete;
  CuttingRelay& operator=(const CuttingRelay&) = delete;

  int port() const { return port_; }
  bool cut() const { return cut_; }

 private:
  void Serve();
  void Relay(const kestrani::UniqueFd& client);
  // Passes what is there from one side to the other; false when the connection is to end.
  bool Pass(const kestrani::UniqueFd& from, const kestrani::UniqueFd& to, bool fromClient);
  void Cut();
  int WaitMs() const;  // the poll's timeout: until the cut's moment, or a second

  std::function<int()> upstreamPort_;
  std::string marker_;
  std::optional<std::chrono::milliseconds> cutAfter_;
  std::function<void()> action_;
  kestrani::UniqueFd listener_;
  kestrani::UniqueFd stop_;  // an eventfd: readable once the relay is to stop
  int port_ = 0;
  std::atomic<bool> cut_{false};
  bool armed_ = false;  // the marked request is passing; the cut is to come
  std::optional<Clock::time_point> cutAt_;
  std::thread thread_;
};

}  // namespace gateway_e2e
