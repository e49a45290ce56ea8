/*
 * Opens a pseudo-terminal pair and sets its slave side raw at 9600 baud. Open calls posix_openpt,
 * grantpt, unlockpt and ptsname_r in the order the pty interface needs. It then makes the master
 * non-blocking and opens and configures the slave. The first step that fails names itself in
 * error.
 */
#include "sim/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kestrani {

namespace {

std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool SetRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  // cfmakeraw leaves IXOFF, IXANY and INPCK set, so input flow control and parity checking are
  // switched off here.
  settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  // CLOCAL ignores modem control lines and CREAD enables the receiver.
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

std::optional<PseudoTerminal> PseudoTerminal::Open(std::string& error) {
  const auto fail = [&error](const std::string& what) {
    error = SystemError(what.c_str());
    return std::nullopt;
  };
  UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.Valid()) return fail("posix_openpt");
  if (grantpt(master.Get()) != 0) return fail("grantpt");
  if (unlockpt(master.Get()) != 0) return fail("unlockpt");
  std::array<char, 256> name{};
  if (ptsname_r(master.Get(), name.data(), name.size()) != 0) {
    return fail("ptsname_r");
  }
  // Makes the master non-blocking, so reads and writes on it return at once instead of waiting.
  if (fcntl(master.Get(), F_SETFL, O_NONBLOCK) != 0) {
    return fail("fcntl");
  }
  UniqueFd slave(open(name.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave.Valid()) return fail(name.data());
  if (!SetRaw(slave.Get())) return fail("tcsetattr");
  return PseudoTerminal(std::move(master), std::move(slave), name.data());
}

void PseudoTerminal::DropUnreadInput() const {
  // TCIFLUSH drops only bytes received on the slave and not yet read; output is left alone.
  tcflush(slave_.Get(), TCIFLUSH);
}

int PseudoTerminal::UnreadInput() const {
  int waiting = 0;
  // A failing ioctl reports 0 bytes waiting.
  return ioctl(slave_.Get(), FIONREAD, &waiting) == 0 ? waiting : 0;
}

}  // namespace kestrani
