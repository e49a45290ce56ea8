// Serial port link on POSIX: a tty device driven through termios, flock and the modem-line ioctls.
//
// The handle of an open port is its descriptor plus one, so that descriptor 0 is never handle 0.
// The descriptor is non-blocking: reads take what has arrived, and writes wait for room with
// poll, within 30 seconds in all. Exclusive use comes from flock (which keeps every other user
// of the link out, root included) and TIOCEXCL (which keeps other programs out, root excepted);
// the exclusive mode belongs to the device, not to the descriptor, so closing gives it up again.
// A pseudo-terminal gets flock alone: its device lives as long as the other side keeps it open,
// so an exclusive mode left behind by a program that was killed would lock everybody else out.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "link/line_settings_posix.h"
#include "link/serial.h"
#include "link/serial_params.h"
#include "link/serial_port_path.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kWriteBound{30};

int DescriptorOf(TPortHandle handle) {
  if (handle == 0 || handle > static_cast<TPortHandle>(INT_MAX)) return -1;
  return static_cast<int>(handle - 1);
}

TPortHandle HandleOf(int descriptor) {
  return static_cast<TPortHandle>(descriptor) + 1;
}

bool IsPseudoTerminal(int fd) {
  constexpr unsigned kFirstPtySlaveMajor = 136;  // Unix98 pty slaves use majors 136..143
  constexpr unsigned kLastPtySlaveMajor = 143;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const unsigned deviceMajor = major(status.st_rdev);
  return deviceMajor >= kFirstPtySlaveMajor && deviceMajor <= kLastPtySlaveMajor;
}

bool IsTerminal(int fd) {
  termios settings{};
  return tcgetattr(fd, &settings) == 0;
}

// Holds the device's exclusive mode for as long as the open is under way; Keep() leaves it on
// for the open port, which gives it up in SERCLOSE. Not for a pseudo-terminal (see above).
class ExclusiveMode {
 public:
  explicit ExclusiveMode(int fd)
      : fd_(fd), wanted_(!IsPseudoTerminal(fd)), on_(wanted_ && ioctl(fd, TIOCEXCL) == 0) {}
  ExclusiveMode(const ExclusiveMode&) = delete;
  ExclusiveMode& operator=(const ExclusiveMode&) = delete;
  ~ExclusiveMode() {
    if (on_) ioctl(fd_, TIOCNXCL);
  }
  bool Held() const { return on_ || !wanted_; }
  void Keep() { on_ = false; }

 private:
  int fd_;
  bool wanted_;
  bool on_;
};

bool ApplyLineSettings(int fd, std::int32_t bitsPerSecond, std::int32_t dataBits,
                       TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags) {
  termios wanted{};
  if (tcgetattr(fd, &wanted) != 0) return false;
  if (!MakeLineSettings(wanted, bitsPerSecond, dataBits, parity, stopBits, flags)) return false;
  if (tcsetattr(fd, TCSANOW, &wanted) != 0) return false;
  termios applied{};
  return tcgetattr(fd, &applied) == 0 && SameLineSettings(wanted, applied);
}

// DTR off, and RTS off unless the RTS/CTS handshake drives it. A device without modem lines,
// such as a pseudo-terminal, has none to switch and is no failure.
bool SwitchOffModemLines(int fd, TSERIALFLAGS flags) {
  int lines = TIOCM_DTR;
  if (!(flags & RTSCTSFLOWCONTROL)) lines |= TIOCM_RTS;
  return ioctl(fd, TIOCMBIC, &lines) == 0 || errno == ENOTTY || errno == EINVAL;
}

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

// Waits for room to write; false when the deadline passed or the device cannot take output.
bool WaitForRoom(int fd, Clock::time_point deadline) {
  const int timeout = MillisecondsUntil(deadline);
  if (timeout == 0) return false;
  pollfd port{fd, POLLOUT, 0};
  const int ready = poll(&port, 1, timeout);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;  // the next write tries once more, then the deadline ends it
  return (port.revents & POLLOUT) != 0;
}

}  // namespace

TPortHandle SEROPEN(std::string_view deviceName) {
  const std::optional<std::string> path = SerialDevicePath(deviceName);
  if (!path) return 0;
  UniqueFd port(open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port.Valid() || !IsTerminal(port.Get())) return 0;
  if (flock(port.Get(), LOCK_EX | LOCK_NB) != 0) return 0;
  ExclusiveMode exclusive(port.Get());
  if (!exclusive.Held()) return 0;
  if (!SERAPPLYPARAMS(HandleOf(port.Get()), 9600, 8, PARITYNONE, 1, 0)) return 0;
  // A port opens with an empty receive queue. Bytes that a device kept open elsewhere (a
  // pseudo-terminal) received before the open belong to no answer of this run.
  tcflush(port.Get(), TCIFLUSH);
  exclusive.Keep();
  return HandleOf(port.Release());
}

bool SERAPPLYPARAMS(TPortHandle handle, std::int32_t bitsPerSecond, std::int32_t dataBits,
                    TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return false;
  const bool lineSet = ApplyLineSettings(fd, bitsPerSecond, dataBits, parity, stopBits, flags);
  const bool linesOff = SwitchOffModemLines(fd, flags);
  return lineSet && linesOff;
}

void SERSETPARAMS(TPortHandle handle, std::int32_t bitsPerSecond, std::int32_t dataBits,
                  TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags) {
  SERAPPLYPARAMS(handle, bitsPerSecond, dataBits, parity, stopBits, flags);
}

std::int32_t SERWRITE(TPortHandle handle, const void* data, std::int32_t count) {
  const int fd = DescriptorOf(handle);
  if (fd < 0 || data == nullptr || count <= 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const auto wanted = static_cast<std::size_t>(count);
  const Clock::time_point deadline = Clock::now() + kWriteBound;
  std::size_t written = 0;
  while (written < wanted) {
    const ssize_t n = write(fd, bytes + written, wanted - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      break;
    } else if (!WaitForRoom(fd, deadline)) {
      break;
    }
  }
  return static_cast<std::int32_t>(written);
}

std::int32_t SERREAD(TPortHandle handle, void* area, std::int32_t count) {
  const int fd = DescriptorOf(handle);
  if (fd < 0 || area == nullptr || count <= 0) return 0;
  const ssize_t n = read(fd, area, static_cast<std::size_t>(count));
  return n > 0 ? static_cast<std::int32_t>(n) : 0;
}

void SERSYNC(TPortHandle handle) {
  const int fd = DescriptorOf(handle);
  if (fd >= 0) tcdrain(fd);
}

// A pseudo-terminal has no transmit queue: what was written already sits in the other side's
// receive queue, and a flush of the output would throw that away, a page reported as sent but lost.
void SERFLUSHOUTPUT(TPortHandle handle) {
  const int fd = DescriptorOf(handle);
  if (fd >= 0 && !IsPseudoTerminal(fd)) tcflush(fd, TCOFLUSH);
}

void SERCLOSE(TPortHandle handle) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return;
  ioctl(fd, TIOCNXCL);
  close(fd);
}

std::intptr_t SERWAITABLE(TPortHandle handle) {
  return DescriptorOf(handle);
}

void SERWAITINPUT(TPortHandle handle, std::int32_t timeoutMs) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return;
  pollfd ready{fd, POLLIN, 0};
  poll(&ready, 1, std::max<std::int32_t>(0, timeoutMs));
}
