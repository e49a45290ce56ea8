/*
 * Turns stop requests and signals into a byte on a non-blocking pipe, so waiting for a stop is a
 * poll on its read end. Request and the signal handler write the byte. Requested and WaitFor poll
 * without reading it, so once a stop is written, every later check sees it.
 */
#include "sim/stop_request.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kestrani {

namespace {

// Global because a signal handler gets no object. It holds -1 until StopOnSignals stores the write
// end.
volatile sig_atomic_t signalWriteEnd = -1;

void RequestStopFromSignal(int /*signal*/) {
  // write may change errno while the interrupted code is using it, so errno is saved and put back.
  const int savedErrno = errno;
  const char byte = 's';
  // On a full pipe the write fails without blocking, and the byte already waiting still signals
  // the stop.
  if (signalWriteEnd >= 0) (void)!write(signalWriteEnd, &byte, 1);
  errno = savedErrno;
}

}  // namespace

StopRequest::StopRequest() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    readEnd_.Reset(ends[0]);
    writeEnd_.Reset(ends[1]);
  }
}

bool StopRequest::Requested() const {
  return WaitFor(std::chrono::milliseconds(0));
}

void StopRequest::Request() const {
  const char byte = 's';
  (void)!write(writeEnd_.Get(), &byte, 1);
}

bool StopRequest::WaitFor(std::chrono::milliseconds time) const {
  pollfd stop{readEnd_.Get(), POLLIN, 0};
  // poll takes an int, so longer waits are cut to INT_MAX ms.
  const int timeout = time.count() > INT_MAX ? INT_MAX : static_cast<int>(time.count());
  while (true) {
    const int ready = poll(&stop, 1, timeout);
    if (ready >= 0) return ready > 0;
    // A poll interrupted by a signal is retried with the full timeout; any other error counts as
    // no stop.
    if (errno != EINTR) return false;
  }
}

void StopRequest::StopOnSignals() const {
  // The write end is stored before the handlers are installed, so a signal that arrives at once
  // already finds it.
  signalWriteEnd = writeEnd_.Get();
  struct sigaction action {};
  action.sa_handler = RequestStopFromSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace kestrani
