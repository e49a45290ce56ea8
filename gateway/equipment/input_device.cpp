#include "gateway/equipment/input_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "link/line_settings_posix.h"
#include "link/port_setup_posix.h"

namespace kestrani {

namespace {

TPARITYTYPE ParityOf(SerialLine::Parity parity) {
  switch (parity) {
    case SerialLine::Parity::kEven:
      return PARITYEVEN;
    case SerialLine::Parity::kOdd:
      return PARITYODD;
    case SerialLine::Parity::kNone:
      break;
  }
  return PARITYNONE;
}

std::string SystemReason(int error) {
  return std::strerror(error);
}

bool ApplyLine(int fd, SerialLine line, std::string& reason) {
  // A pseudo-terminal carries bytes of 8 bits and has no parity: the kernel keeps CS8 whatever
  // is asked, and the C library calls that a failure. Its line is set to the rate alone.
  if (IsPseudoTerminal(fd)) {
    line.dataBits = 8;
    line.parity = SerialLine::Parity::kNone;
  }
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    reason = "its settings cannot be read: " + SystemReason(errno);
    return false;
  }
  if (!MakeLineSettings(settings, line.bitsPerSecond, line.dataBits, ParityOf(line.parity),
                        line.stopBits, 0)) {
    reason = SerialLineText(line) + " has no form on this system";
    return false;
  }
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    reason = SerialLineText(line) + " cannot be set: " + SystemReason(errno);
    return false;
  }
  tcflush(fd, TCIOFLUSH);
  return true;
}

}  // namespace

UniqueFd OpenInputDevice(const std::string& path, const SerialLine& line, std::string& reason) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    reason = SystemReason(errno);
    return UniqueFd();
  }
  if (isatty(fd.Get()) == 0) {
    reason = "not a terminal";
    return UniqueFd();
  }
  if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    reason = errno == EWOULDBLOCK ? "in use by another program" : SystemReason(errno);
    return UniqueFd();
  }
  if (!ApplyLine(fd.Get(), line, reason)) return UniqueFd();
  return fd;
}

}  // namespace kestrani
