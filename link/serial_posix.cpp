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
// A wait for a port in use keeps the descriptor of a device that opened and tries only its lock
// again: another open of a serial device by root would raise DTR on the holder's line. Only a
// device whose exclusive mode refused the open (nothing was touched) is opened again.
//
// The steps of the open and of the settings are in port_setup_posix.h. Every failure keeps its
// reason (serial_failure.h), gathered from what the system shows (port_facts_posix.h); every
// step is traced when a trace is asked for (serial_trace.h).
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>

#include "base/deadline.h"
#include "base/unique_fd.h"
#include "link/port_setup_posix.h"
#include "link/serial.h"
#include "link/serial_failure.h"
#include "link/serial_params.h"
#include "link/serial_port_path.h"
#include "link/serial_reasons.h"
#include "link/serial_trace.h"

using namespace kestrani;

namespace {

constexpr std::int32_t kWriteBoundMs = 30000;

int DescriptorOf(TPortHandle handle) {
  if (handle == 0 || handle > static_cast<TPortHandle>(INT_MAX)) return -1;
  return static_cast<int>(handle - 1);
}

TPortHandle HandleOf(int descriptor) {
  return static_cast<TPortHandle>(descriptor) + 1;
}

// True when the device has hung up or failed; never waits.
bool HungUp(int fd) {
  pollfd port{fd, POLLIN, 0};
  return poll(&port, 1, 0) > 0 && (port.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

enum class Room { kThere, kBound, kHungUp };

// Waits for room to write, until the deadline.
Room WaitForRoom(int fd, const Deadline& deadline) {
  const int timeout = deadline.LeftMs();
  if (timeout == 0) return Room::kBound;
  pollfd port{fd, POLLOUT, 0};
  const int ready = poll(&port, 1, timeout);
  if (ready < 0) return errno == EINTR ? Room::kThere : Room::kHungUp;
  if (ready == 0) return Room::kThere;  // the next write tries once more, then the deadline ends it
  return (port.revents & POLLOUT) != 0 ? Room::kThere : Room::kHungUp;
}

struct WriteResult {
  std::size_t written = 0;
  WriteStop stop = WriteStop::kSystemError;
  int error = 0;
};

// Writes until every byte went out, the line hung up or failed, or the bound passed.
WriteResult WriteWithin(int fd, const unsigned char* bytes, std::size_t wanted) {
  const Deadline deadline(kWriteBoundMs);
  WriteResult result;
  while (result.written < wanted) {
    const ssize_t n = write(fd, bytes + result.written, wanted - result.written);
    if (n > 0) {
      result.written += static_cast<std::size_t>(n);
      continue;
    }
    result.error = errno;
    if (n < 0 && result.error == EINTR) continue;
    if (n < 0 && result.error != EAGAIN && result.error != EWOULDBLOCK) {
      if (HungUp(fd)) result.stop = WriteStop::kHungUp;
      break;
    }
    const Room room = WaitForRoom(fd, deadline);
    if (room == Room::kThere) continue;
    result.stop = room == Room::kBound ? WriteStop::kBound : WriteStop::kHungUp;
    break;
  }
  return result;
}

// The name of a port and its device, or nothing (after StepFailed) for a name that is no port.
std::optional<PortName> NameOfPort(std::string_view deviceName) {
  const std::optional<std::string> path = SerialDevicePath(deviceName);
  if (!path) {
    StepFailed("open " + std::string(deviceName) + ": no such port name",
               NoSuchPortNameReason(deviceName));
    return std::nullopt;
  }
  return PortName{std::string(deviceName), *path};
}

void SleepBeforeNextTry(const Deadline& deadline) {
  const std::int32_t left = deadline.LeftMs();
  poll(nullptr, 0, left < kPortRetryMs ? left : kPortRetryMs);
}

// One try at the port: the open, unless the device is open already, then the lock.
Claim TryClaim(OpenedDevice& device, const PortName& name, Try mode) {
  if (!device.port.Valid()) device = OpenDevice(name, mode);
  if (!device.port.Valid()) return device.inUse ? Claim::kInUse : Claim::kFailed;
  return LockPort(device.port.Get(), name, mode);
}

// The device opened and locked for this run, or an invalid descriptor after the reason was kept.
// While another program has the port, quiet tries follow until the deadline; the last one, at
// the deadline, says why it failed.
UniqueFd ClaimDevice(const PortName& name, std::int32_t boundMs, const PortWaitNotice& onWait) {
  const Deadline deadline(boundMs);
  OpenedDevice device;
  Claim claim = TryClaim(device, name, Try::kSaid);
  if (claim == Claim::kInUse && !deadline.Passed()) {
    BeginPortWait(boundMs, onWait);
    Try mode = Try::kQuiet;
    while (claim == Claim::kInUse && mode == Try::kQuiet) {
      SleepBeforeNextTry(deadline);
      mode = deadline.Passed() ? Try::kSaid : Try::kQuiet;
      claim = TryClaim(device, name, mode);
    }
    if (claim == Claim::kDone) TraceStep("wait for the port ended: the port is free");
  }
  return claim == Claim::kDone ? std::move(device.port) : UniqueFd();
}

}  // namespace

TPortHandle SEROPEN(std::string_view deviceName) {
  return OpenSerialPortWaiting(deviceName, 0, PortWaitNotice());
}

TPortHandle kestrani::OpenSerialPortWaiting(std::string_view deviceName, std::int32_t boundMs,
                                            const PortWaitNotice& onWait) {
  const std::optional<PortName> name = NameOfPort(deviceName);
  if (!name) return 0;
  UniqueFd port = ClaimDevice(*name, boundMs, onWait);
  if (!port.Valid()) return 0;
  ExclusiveMode exclusive(port.Get());
  if (!exclusive.Take(*name)) return 0;
  const TPortHandle handle = HandleOf(port.Get());
  RememberPort(handle, *name);
  if (!SERAPPLYPARAMS(handle, 9600, 8, PARITYNONE, 1, 0)) {
    ForgetPort(handle);
    TraceStep("close: the line settings were not taken");
    return 0;
  }
  // A port opens with an empty receive queue. Bytes that a device kept open elsewhere (a
  // pseudo-terminal) received before the open belong to no answer of this run.
  PurgeInput(port.Get());
  exclusive.Keep();
  TraceStep("open: descriptor " + std::to_string(port.Get()));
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
  const WriteResult result = WriteWithin(fd, bytes, wanted);
  if (TraceOn()) {
    TraceStep("write " + std::to_string(wanted) + " bytes: " + std::to_string(result.written) +
              " written");
    TraceBytes(bytes, result.written);
  }
  if (result.written < wanted) {
    std::string reason = ShortWriteReason(PortNameOf(handle), static_cast<long>(result.written),
                                          count, result.stop, SystemText(result.error));
    if (result.stop == WriteStop::kHungUp) {
      NoteLineGone(handle, std::move(reason));
    } else {
      NoteSerialFailure(std::move(reason));
    }
  }
  return static_cast<std::int32_t>(result.written);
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
      TraceStep(hungUp ? "read: hung up" : "read " + Outcome(false, error));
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
    TraceStep("drain: left out, the line has gone");
    return;
  }
  if (tcdrain(fd) == 0) {
    TraceStep("drain done");
    return;
  }
  const int error = errno;
  StepFailed("drain " + Outcome(false, error),
             DrainFailedReason(PortNameOf(handle), SystemText(error)));
}

// A pseudo-terminal has no transmit queue: what was written already sits in the other side's
// receive queue, and a flush of the output would throw that away, a page reported as sent but lost.
void SERFLUSHOUTPUT(TPortHandle handle) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return;
  if (IsPseudoTerminal(fd)) {
    TraceStep("purge output: left out on a pseudo-terminal");
    return;
  }
  const bool purged = tcflush(fd, TCOFLUSH) == 0;
  const int error = errno;
  TraceStep("purge output " + Outcome(purged, error));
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
  TraceStep("close");
}

namespace kestrani {

std::intptr_t SerialWaitable(TPortHandle handle) {
  return DescriptorOf(handle);
}

void WaitForSerialInput(TPortHandle handle, std::int32_t timeoutMs) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return;
  pollfd ready{fd, POLLIN, 0};
  poll(&ready, 1, timeoutMs);  // kNoTimeLimit, -1, is poll's own "no limit"
}

}  // namespace kestrani
