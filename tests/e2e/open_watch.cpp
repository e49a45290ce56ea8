/*
 * Watches one path for open events through a non-blocking inotify descriptor. opened() drains
 * every queued event and reports whether any was an open, so a later call sees only newer opens.
 */
#include "tests/e2e/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace e2e {

OpenWatch::OpenWatch(const std::string& path) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) wd_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) close(fd_);
}

bool OpenWatch::opened() const {
  alignas(inotify_event) char events[4096];
  bool seen = false;
  for (;;) {
    const ssize_t got = read(fd_, events, sizeof events);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & IN_OPEN) seen = true;
      // Each record is the fixed header followed by `len` bytes of name, so this steps to the next
      // event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return seen;
}

}  // namespace e2e
