/*
 * Forks a child that opens the device without making it its controlling terminal and tries an
 * exclusive non-blocking flock. The child reports the result as one byte over a pipe, and the
 * constructor blocks on that byte, so holding() is settled when the constructor returns.
 */
#include "tests/e2e/flock_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace e2e {

FlockHolder::FlockHolder(const std::string& device, Duration releaseAfter) {
  int ready[2];
  // If the pipe cannot be made, no child is started and holding_ stays false.
  if (pipe(ready) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    // A negative delay, as kUntilTheEnd, keeps the lock; otherwise the descriptor is closed after
    // the delay, which releases the flock.
    if (releaseAfter.count() >= 0) {
      std::this_thread::sleep_for(releaseAfter);
      close(fd);
    }
    // The child never returns into the forked copy of the test; it waits here for a signal.
    for (;;) pause();
  }
  close(ready[1]);
  child_ = ChildProcess(pid);
  char held = 'n';
  // A failed fork, or a child that ends without writing, leaves holding_ false.
  holding_ = pid > 0 && read(ready[0], &held, 1) == 1 && held == 'y';
  close(ready[0]);
}

}  // namespace e2e
