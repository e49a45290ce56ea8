#include "gateway/daemon/daemon_signals.h"

#include <sys/signalfd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kestrani {

namespace {

sigset_t DaemonSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

struct DaemonSignals::Handlers {
  std::function<void(int signal)> onStop;
  std::function<void()> onReload;
  signalfd_siginfo info{};
};

BlockedDaemonSignals::BlockedDaemonSignals() {
  const sigset_t set = DaemonSet();
  blocked_ = pthread_sigmask(SIG_BLOCK, &set, &previous_) == 0;
}

BlockedDaemonSignals::~BlockedDaemonSignals() {
  Unblock();
}

void BlockedDaemonSignals::Unblock() {
  if (blocked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  blocked_ = false;
}

DaemonSignals::DaemonSignals(boost::asio::io_context& loop) : descriptor_(loop) {
  const sigset_t set = DaemonSet();
  const int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    fault_ = std::string("cannot take SIGTERM, SIGINT and SIGHUP: ") + std::strerror(errno);
    return;
  }
  descriptor_.assign(fd);
}

bool DaemonSignals::Ready(std::string& reason) const {
  reason = fault_;
  return fault_.empty();
}

void DaemonSignals::Start(std::function<void(int signal)> onStop, std::function<void()> onReload) {
  if (!descriptor_.is_open()) return;
  ReadNext(std::make_shared<Handlers>(Handlers{std::move(onStop), std::move(onReload), {}}));
}

// Reads one signal; a SIGHUP reloads and reads the next, a stop signal ends the reading.
void DaemonSignals::ReadNext(std::shared_ptr<Handlers> handlers) {
  signalfd_siginfo* info = &handlers->info;
  boost::asio::async_read(descriptor_, boost::asio::buffer(info, sizeof *info),
                          [this, handlers = std::move(handlers)](
                              const boost::system::error_code& error, std::size_t) mutable {
                            if (error) return;
                            const auto signal = static_cast<int>(handlers->info.ssi_signo);
                            if (signal != SIGHUP) return handlers->onStop(signal);
                            if (handlers->onReload) handlers->onReload();
                            ReadNext(std::move(handlers));
                          });
}

}  // namespace kestrani
