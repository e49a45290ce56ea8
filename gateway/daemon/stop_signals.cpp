#include "gateway/daemon/stop_signals.h"

#include <sys/signalfd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace kestrani {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

BlockedStopSignals::BlockedStopSignals() {
  const sigset_t set = StopSet();
  blocked_ = pthread_sigmask(SIG_BLOCK, &set, &previous_) == 0;
}

BlockedStopSignals::~BlockedStopSignals() {
  Unblock();
}

void BlockedStopSignals::Unblock() {
  if (blocked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  blocked_ = false;
}

StopSignals::StopSignals(boost::asio::io_context& loop) : descriptor_(loop) {
  const sigset_t set = StopSet();
  const int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    fault_ = std::string("cannot take SIGTERM and SIGINT: ") + std::strerror(errno);
    return;
  }
  descriptor_.assign(fd);
}

bool StopSignals::Ready(std::string& reason) const {
  reason = fault_;
  return fault_.empty();
}

void StopSignals::OnFirst(std::function<void(int signal)> handler) {
  if (!descriptor_.is_open()) return;
  auto info = std::make_shared<signalfd_siginfo>();
  boost::asio::async_read(
      descriptor_, boost::asio::buffer(info.get(), sizeof *info),
      [info, handler = std::move(handler)](const boost::system::error_code& error, std::size_t) {
        if (!error) handler(static_cast<int>(info->ssi_signo));
      });
}

}  // namespace kestrani
