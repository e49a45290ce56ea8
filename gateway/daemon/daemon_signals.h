// SIGTERM, SIGINT and SIGHUP as events of the loop, never as deaths of the process.
//
// BlockedDaemonSignals, made first thing in main, blocks the three on the calling thread before
// any other thread exists; every thread started later inherits the mask, so no such signal can
// end the process however early it comes (while the queue opens, while the listeners open). It
// puts back the mask it found when it goes, or at Unblock (for the commands that are no daemon).
//
// DaemonSignals takes them on the loop through a signalfd the loop reads, so its handlers run
// on the loop's thread: onStop once, for the first SIGTERM or SIGINT (a signal already pending
// before the loop ran included; later ones change nothing), and onReload for each SIGHUP before
// that (several pending at once count as one). All three must be blocked (above).
#pragma once

#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <functional>
#include <memory>
#include <string>

namespace kestrani {

class BlockedDaemonSignals {
 public:
  BlockedDaemonSignals();
  ~BlockedDaemonSignals();
  BlockedDaemonSignals(const BlockedDaemonSignals&) = delete;
  BlockedDaemonSignals& operator=(const BlockedDaemonSignals&) = delete;

  void Unblock();

 private:
  sigset_t previous_{};
  bool blocked_ = false;
};

class DaemonSignals {
 public:
  explicit DaemonSignals(boost::asio::io_context& loop);
  DaemonSignals(const DaemonSignals&) = delete;
  DaemonSignals& operator=(const DaemonSignals&) = delete;

  // False and the reason when the signalfd could not be made.
  bool Ready(std::string& reason) const;
  void Start(std::function<void(int signal)> onStop, std::function<void()> onReload);

 private:
  struct Handlers;
  void ReadNext(std::shared_ptr<Handlers> handlers);

  boost::asio::posix::stream_descriptor descriptor_;
  std::string fault_;
};

}  // namespace kestrani
