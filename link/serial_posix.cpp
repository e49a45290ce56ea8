// Serial port link on POSIX: a tty device driven through termios, flock and the modem-line ioctls.
//
// The handle of an open port is its descriptor plus one, so that descriptor 0 is never handle 0.
// The descriptor is non-blocking: reads take what has arrived, and writes wait for room with
// poll, within 30 seconds in all. Exclusive use comes from flock (which keeps every other user
// of the link out, root included) and TIOCEXCL (which keeps other programs out, root excepted);
// the exclusive mode belongs to the device, not to the descriptor, so closing gives it up again.
// A pseudo-terminal gets flock alone: its device lives as long as the other side keeps it open,
// so an exclusive mode left behind by a program that was killed would lock everybody else out.
//
// Every failure keeps its reason (serial_failure.h), gathered from what the system shows
// (port_facts_posix.h); every step is traced when a trace is asked for (serial_trace.h).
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
#include <cstring>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "link/line_settings_posix.h"
#include "link/line_settings_text_posix.h"
#include "link/port_facts_posix.h"
#include "link/serial.h"
#include "link/serial_failure.h"
#include "link/serial_params.h"
#include "link/serial_port_path.h"
#include "link/serial_reasons.h"
#include "link/serial_trace.h"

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

std::string SystemText(int error) {
  return std::strerror(error);
}

// The step's outcome for the trace: "done", or the system's text of the failure.
std::string Outcome(bool done, int error) {
  return done ? "done" : "failed: " + SystemText(error);
}

bool ApplyLineSettings(int fd, const PortName& name, std::int32_t bitsPerSecond,
                       std::int32_t dataBits, TPARITYTYPE parity, std::int32_t stopBits,
                       TSERIALFLAGS flags) {
  termios wanted{};
  if (tcgetattr(fd, &wanted) != 0) {
    NoteSerialFailure(StepFailedReason(name, "read the line settings", SystemText(errno)));
    return false;
  }
  if (!MakeLineSettings(wanted, bitsPerSecond, dataBits, parity, stopBits, flags)) {
    const char parityLetter = parity == PARITYODD ? 'O' : parity == PARITYEVEN ? 'E' : 'N';
    const std::string asked =
        LineSettingsText(bitsPerSecond, dataBits, parityLetter, stopBits > 1 ? 2 : 1,
                         (flags & RTSCTSFLOWCONTROL) ? "RTS/CTS" : "no flow control");
    if (TraceOn()) TraceStep("set " + asked + ": no such setting here");
    NoteSerialFailure(StepFailedReason(name, "set " + asked, "no such setting on this system"));
    return false;
  }
  if (TraceOn()) TraceStep("set " + DescribeLineSettings(wanted));
  if (tcsetattr(fd, TCSANOW, &wanted) != 0) {
    const int error = errno;
    if (TraceOn()) TraceStep("set " + Outcome(false, error));
    NoteSerialFailure(StepFailedReason(
        name, "set the line settings " + DescribeLineSettings(wanted), SystemText(error)));
    return false;
  }
  termios applied{};
  if (tcgetattr(fd, &applied) != 0) {
    NoteSerialFailure(StepFailedReason(name, "read the line settings back", SystemText(errno)));
    return false;
  }
  if (TraceOn()) TraceStep("read back " + DescribeLineSettings(applied));
  if (!SameLineSettings(wanted, applied)) {
    NoteSerialFailure(
        SettingsNotTakenReason(name, DescribeLineSettings(wanted), DescribeLineSettings(applied)));
    return false;
  }
  return true;
}

// "DTR- RTS- CTS+ DSR- DCD+ RI-", or nothing for a device without modem lines.
std::optional<std::string> ModemLines(int fd) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) return std::nullopt;
  const std::pair<int, const char*> kLines[] = {{TIOCM_DTR, "DTR"}, {TIOCM_RTS, "RTS"},
                                                {TIOCM_CTS, "CTS"}, {TIOCM_DSR, "DSR"},
                                                {TIOCM_CAR, "DCD"}, {TIOCM_RNG, "RI"}};
  std::string text;
  for (const auto& [bit, lineName] : kLines) {
    text += std::string(text.empty() ? "" : " ") + lineName + ((lines & bit) != 0 ? "+" : "-");
  }
  return text;
}

// DTR off, and RTS off unless the RTS/CTS handshake drives it. A device without modem lines,
// such as a pseudo-terminal, has none to switch and is no failure.
bool SwitchOffModemLines(int fd, const PortName& name, TSERIALFLAGS flags) {
  int lines = TIOCM_DTR;
  if (!(flags & RTSCTSFLOWCONTROL)) lines |= TIOCM_RTS;
  const bool switched = ioctl(fd, TIOCMBIC, &lines) == 0;
  const int error = errno;
  const bool noLines = !switched && (error == ENOTTY || error == EINVAL);
  if (TraceOn()) {
    const std::optional<std::string> now = ModemLines(fd);
    TraceStep(std::string("modem lines: ") + (lines & TIOCM_RTS ? "DTR and RTS off" : "DTR off") +
              ", " + (noLines ? "none on this device" : Outcome(switched, error)) +
              (now ? "; now " + *now : ""));
  }
  if (switched || noLines) return true;
  NoteSerialFailure(StepFailedReason(
      name, (lines & TIOCM_RTS) ? "switch off DTR and RTS" : "switch off DTR", SystemText(error)));
  return false;
}

// Why an open of the device failed, from what the system shows.
std::string OpenFailure(const PortName& name, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EIO:
      return NoSuchDeviceReason(name, SystemText(error), PresentSerialDevices());
    case EACCES:
    case EPERM:
      return PermissionReason(name, SystemText(error), DeviceAccessOf(name.device));
    case EBUSY:
      return InUseReason(name, PortHoldersOf(name.device));
    case EISDIR:
      return NotTerminalReason(name, FileKindText(S_IFDIR));
    default:
      return OpenFailedReason(name, SystemText(error));
  }
}

std::string FileKindOf(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? FileKindText(status.st_mode) : "a file of another kind";
}

// True when the device has hung up or failed; never waits.
bool HungUp(int fd) {
  pollfd port{fd, POLLIN, 0};
  return poll(&port, 1, 0) > 0 && (port.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

enum class Room { kThere, kBound, kHungUp };

// Waits for room to write, until the deadline.
Room WaitForRoom(int fd, Clock::time_point deadline) {
  const int timeout = MillisecondsUntil(deadline);
  if (timeout == 0) return Room::kBound;
  pollfd port{fd, POLLOUT, 0};
  const int ready = poll(&port, 1, timeout);
  if (ready < 0) return errno == EINTR ? Room::kThere : Room::kHungUp;
  if (ready == 0) return Room::kThere;  // the next write tries once more, then the deadline ends it
  return (port.revents & POLLOUT) != 0 ? Room::kThere : Room::kHungUp;
}

}  // namespace

TPortHandle SEROPEN(std::string_view deviceName) {
  const std::optional<std::string> path = SerialDevicePath(deviceName);
  if (!path) {
    if (TraceOn()) TraceStep("open " + std::string(deviceName) + ": no such port name");
    NoteSerialFailure(NoSuchPortNameReason(deviceName));
    return 0;
  }
  const PortName name{std::string(deviceName), *path};
  if (TraceOn()) TraceStep("open " + name.port + " " + name.device);
  UniqueFd port(open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port.Valid()) {
    const int error = errno;
    if (TraceOn()) TraceStep("open " + Outcome(false, error));
    NoteSerialFailure(OpenFailure(name, error));
    return 0;
  }
  if (!IsTerminal(port.Get())) {
    if (TraceOn()) TraceStep("open: not a terminal device, left alone");
    NoteSerialFailure(NotTerminalReason(name, FileKindOf(port.Get())));
    return 0;
  }
  if (flock(port.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (TraceOn()) TraceStep("lock (flock) " + Outcome(false, error));
    NoteSerialFailure(error == EWOULDBLOCK ? InUseReason(name, PortHoldersOf(*path))
                                           : StepFailedReason(name, "lock it", SystemText(error)));
    return 0;
  }
  ExclusiveMode exclusive(port.Get());
  if (!exclusive.Held()) {
    const int error = errno;
    if (TraceOn()) TraceStep("exclusive mode (TIOCEXCL) " + Outcome(false, error));
    NoteSerialFailure(StepFailedReason(name, "get exclusive use of it", SystemText(error)));
    return 0;
  }
  if (TraceOn()) {
    TraceStep(IsPseudoTerminal(port.Get()) ? "lock (flock) done; a pseudo-terminal: no TIOCEXCL"
                                           : "lock (flock) and exclusive mode (TIOCEXCL) done");
  }
  const TPortHandle handle = HandleOf(port.Get());
  RememberPort(handle, name);
  if (!SERAPPLYPARAMS(handle, 9600, 8, PARITYNONE, 1, 0)) {
    ForgetPort(handle);
    if (TraceOn()) TraceStep("close: the line settings were not taken");
    return 0;
  }
  // A port opens with an empty receive queue. Bytes that a device kept open elsewhere (a
  // pseudo-terminal) received before the open belong to no answer of this run.
  const bool purged = tcflush(port.Get(), TCIFLUSH) == 0;
  if (TraceOn()) TraceStep("purge input " + Outcome(purged, errno));
  exclusive.Keep();
  if (TraceOn()) TraceStep("open: descriptor " + std::to_string(port.Get()));
  return HandleOf(port.Release());
}

bool SERAPPLYPARAMS(TPortHandle handle, std::int32_t bitsPerSecond, std::int32_t dataBits,
                    TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return false;
  const PortName& name = PortNameOf(handle);
  const bool lineSet =
      ApplyLineSettings(fd, name, bitsPerSecond, dataBits, parity, stopBits, flags);
  const bool linesOff = SwitchOffModemLines(fd, name, flags);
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
  WriteStop stop = WriteStop::kSystemError;
  int error = 0;
  while (written < wanted) {
    const ssize_t n = write(fd, bytes + written, wanted - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    error = errno;
    if (n < 0 && error == EINTR) continue;
    if (n < 0 && error != EAGAIN && error != EWOULDBLOCK) {
      if (HungUp(fd)) stop = WriteStop::kHungUp;
      break;
    }
    const Room room = WaitForRoom(fd, deadline);
    if (room == Room::kThere) continue;
    stop = room == Room::kBound ? WriteStop::kBound : WriteStop::kHungUp;
    break;
  }
  if (TraceOn()) {
    TraceStep("write " + std::to_string(wanted) + " bytes: " + std::to_string(written) +
              " written");
    TraceBytes(bytes, written);
  }
  if (written < wanted) {
    const std::string reason = ShortWriteReason(PortNameOf(handle), static_cast<long>(written),
                                                count, stop, SystemText(error));
    if (stop == WriteStop::kHungUp) {
      NoteLineGone(handle, reason);
    } else {
      NoteSerialFailure(reason);
    }
  }
  return static_cast<std::int32_t>(written);
}

std::int32_t SERREAD(TPortHandle handle, void* area, std::int32_t count) {
  const int fd = DescriptorOf(handle);
  if (fd < 0 || area == nullptr || count <= 0) return 0;
  const ssize_t n = read(fd, area, static_cast<std::size_t>(count));
  if (n > 0) {
    TraceRead(area, static_cast<std::int32_t>(n));
    return static_cast<std::int32_t>(n);
  }
  const int error = errno;
  const bool failed = n < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
  // A device that hung up reads as empty or fails; the first such read says why, once.
  if (!LineGone(handle)) {
    const bool hungUp = HungUp(fd);
    if (failed || hungUp) {
      const PortName& name = PortNameOf(handle);
      if (TraceOn()) TraceStep(hungUp ? "read: hung up" : "read " + Outcome(false, error));
      NoteLineGone(handle, hungUp ? HungUpReason(name) : ReadFailedReason(name, SystemText(error)));
      return 0;
    }
  }
  TraceRead(area, 0);
  return 0;
}

void SERSYNC(TPortHandle handle) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return;
  if (LineGone(handle)) {
    if (TraceOn()) TraceStep("drain: left out, the line has gone");
    return;
  }
  const bool drained = tcdrain(fd) == 0;
  const int error = errno;
  if (TraceOn()) TraceStep("drain " + Outcome(drained, error));
  if (!drained) NoteSerialFailure(DrainFailedReason(PortNameOf(handle), SystemText(error)));
}

// A pseudo-terminal has no transmit queue: what was written already sits in the other side's
// receive queue, and a flush of the output would throw that away, a page reported as sent but lost.
void SERFLUSHOUTPUT(TPortHandle handle) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return;
  if (IsPseudoTerminal(fd)) {
    if (TraceOn()) TraceStep("purge output: left out on a pseudo-terminal");
    return;
  }
  const bool purged = tcflush(fd, TCOFLUSH) == 0;
  const int error = errno;
  if (TraceOn()) TraceStep("purge output " + Outcome(purged, error));
  if (!purged && !LineGone(handle)) {
    NoteSerialFailure(
        StepFailedReason(PortNameOf(handle), "discard the unsent output", SystemText(error)));
  }
}

void SERCLOSE(TPortHandle handle) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return;
  ioctl(fd, TIOCNXCL);
  close(fd);
  ForgetPort(handle);
  if (TraceOn()) TraceStep("close");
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
