// SIGTERM and SIGINT as events of the loop, never as deaths of the process.
//
// BlockedStopSignals, made first thing in main, blocks both on the calling thread before any
// other thread exists; every thread started later inherits the mask, so neither signal can end
// the process however early it comes (while the queue opens, while the listeners open). It puts
// back the mask it found when it goes, or at Unblock (for the commands that are no daemon).
//
// StopSignals takes them on the loop: a signalfd read by the loop, so OnFirst's handler runs on
// the loop's thread once, for the first of the two to come, a signal already pending before the
// loop ran included. Later ones stay pending and change nothing. Both must be blocked (above).
#pragma once

#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <functional>
#include <string>

namespace kestrani {

class BlockedStopSignals {
 public:
  BlockedStopSignals();
  ~BlockedStopSignals();
  BlockedStopSignals(const BlockedStopSignals&) = delete;
  BlockedStopSignals& operator=(const BlockedStopSignals&) = delete;

  void Unblock();

 private:
  sigset_t previous_{};
  bool blocked_ = false;
};

class StopSignals {
 public:
  explicit StopSignals(boost::asio::io_context& loop);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False and the reason when the signalfd could not be made.
  bool Ready(std::string& reason) const;
  void OnFirst(std::function<void(int signal)> handler);

 private:
  boost::asio::posix::stream_descriptor descriptor_;
  std::string fault_;
};

}  // namespace kestrani
