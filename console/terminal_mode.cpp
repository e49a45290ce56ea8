/*
 * Saves a terminal's settings, derives raw ones from them and applies them at once; Restore writes
 * the saved copy back, and active_ guards both so each change is undone only once.
 */
#include "console/terminal_mode.h"

#include <cerrno>

namespace kestrani {

termios RawSettings(const termios& saved, bool input, bool output) {
  termios raw = saved;
  if (input) {
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
  }
  if (output) raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return raw;
}

bool RawTerminalMode::Enter(int fd, bool input, bool output) {
  if (active_ || (!input && !output)) return active_ != 0;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return false;
  const termios raw = RawSettings(saved, input, output);
  fd_ = fd;
  saved_ = saved;
  active_ = 1;  // before the change, so that a signal during it still restores
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, &raw);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    active_ = 0;
    return false;
  }
  return true;
}

void RawTerminalMode::Restore() {
  if (!active_) return;
  active_ = 0;
  // errno is kept so that a signal handler calling Restore leaves the interrupted code's errno as
  // it was.
  const int savedErrno = errno;
  while (tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
  }
  errno = savedErrno;
}

}  // namespace kestrani
