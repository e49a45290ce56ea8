/*
 * Carries out the steps that make a device the port, each keeping its own failure through
 * StepFailed and tracing through TraceStep. A failed open is explained by its errno, with help
 * from the port facts: which serial devices exist, the device's access, or who holds it.
 * OpenDevice gives the descriptor that LockPort, ExclusiveMode, ApplyLineSettings,
 * SwitchOffModemLines and PurgeInput work on, and ExclusiveMode turns its mode off again on
 * destruction unless kept.
 */
#include "link/port_setup_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "link/line_settings_posix.h"
#include "link/line_settings_text_posix.h"
#include "link/port_facts_posix.h"
#include "link/serial_failure.h"
#include "link/serial_trace.h"

namespace kestrani {

namespace {

bool IsTerminal(int fd) {
  // Any descriptor for which tcgetattr succeeds counts as a terminal.
  termios settings{};
  return tcgetattr(fd, &settings) == 0;
}

std::string FileKindOf(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? FileKindText(status.st_mode) : "a file of another kind";
}

// Why an open of the device failed, from what the system shows.
std::string OpenFailure(const PortName& name, int error) {
  // errno values are grouped by cause; EISDIR is reported as a directory straight away, since the
  // failed open gave no descriptor to ask.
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

// "DTR- RTS- CTS+ DSR- DCD+ RI-", or nothing for a device without modem lines.
std::optional<std::string> ModemLines(int fd) {
  int lines = 0;
  // A device that refuses TIOCMGET, such as one without modem lines, gives nothing.
  if (ioctl(fd, TIOCMGET, &lines) != 0) return std::nullopt;
  const std::pair<int, const char*> kLines[] = {{TIOCM_DTR, "DTR"}, {TIOCM_RTS, "RTS"},
                                                {TIOCM_CTS, "CTS"}, {TIOCM_DSR, "DSR"},
                                                {TIOCM_CAR, "DCD"}, {TIOCM_RNG, "RI"}};
  std::string text;
  for (const auto& [bit, lineName] : kLines) {
    // All six lines always appear in this order, each with + when its bit is set and - otherwise.
    text += std::string(text.empty() ? "" : " ") + lineName + ((lines & bit) != 0 ? "+" : "-");
  }
  return text;
}

// The settings asked for on this device, or false when it has none of that form.
bool SetLineSettings(int fd, const PortName& name, const termios& wanted) {
  TraceStep("set " + DescribeLineSettings(wanted));
  if (tcsetattr(fd, TCSANOW, &wanted) == 0) return true;
  const int error = errno;
  return StepFailed("set " + Outcome(false, error),
                    StepFailedReason(name, "set the line settings " + DescribeLineSettings(wanted),
                                     SystemText(error)));
}

bool SettingsTaken(int fd, const PortName& name, const termios& wanted) {
  termios applied{};
  if (tcgetattr(fd, &applied) != 0) {
    const int error = errno;
    return StepFailed("read back " + Outcome(false, error),
                      StepFailedReason(name, "read the line settings back", SystemText(error)));
  }
  TraceStep("read back " + DescribeLineSettings(applied));
  // tcsetattr reports success when any of the changes could be made, so only comparing the
  // settings read back shows that all of them were taken.
  if (SameLineSettings(wanted, applied)) return true;
  // No trace line here: the read-back settings were just traced.
  return StepFailed({}, SettingsNotTakenReason(name, DescribeLineSettings(wanted),
                                               DescribeLineSettings(applied)));
}

}  // namespace

std::string SystemText(int error) {
  return std::strerror(error);
}

std::string Outcome(bool done, int error) {
  return done ? "done" : "failed: " + SystemText(error);
}

bool IsPseudoTerminal(int fd) {
  constexpr unsigned kFirstPtySlaveMajor = 136;  // Unix98 pty slaves use majors 136..143
  constexpr unsigned kLastPtySlaveMajor = 143;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const unsigned deviceMajor = major(status.st_rdev);
  return deviceMajor >= kFirstPtySlaveMajor && deviceMajor <= kLastPtySlaveMajor;
}

OpenedDevice OpenDevice(const PortName& name, Try mode) {
  const std::string step = "open " + name.port + " " + name.device;
  // A said try traces before the open; a quiet one traces only once it knows the device is not
  // busy, so a busy quiet try leaves no trace.
  if (mode == Try::kSaid) TraceStep(step);
  OpenedDevice device{
      UniqueFd(open(name.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))};
  // errno is kept right away, before the trace and reason calls below can change it.
  const int error = errno;
  device.inUse = !device.port.Valid() && error == EBUSY;
  if (device.inUse && mode == Try::kQuiet) return device;
  if (mode == Try::kQuiet) TraceStep(step);
  if (!device.port.Valid()) {
    StepFailed("open " + Outcome(false, error), OpenFailure(name, error));
    return device;
  }
  if (!IsTerminal(device.port.Get())) {
    StepFailed("open: not a terminal device, left alone",
               NotTerminalReason(name, FileKindOf(device.port.Get())));
    // The descriptor is dropped, so the caller sees an invalid port.
    device.port.Reset();
  }
  return device;
}

Claim LockPort(int fd, const PortName& name, Try mode) {
  // LOCK_NB makes the try return at once; EWOULDBLOCK then means another process holds the lock.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Claim::kDone;
  const int error = errno;
  const bool inUse = error == EWOULDBLOCK;
  if (inUse && mode == Try::kQuiet) return Claim::kInUse;
  StepFailed("lock (flock) " + Outcome(false, error),
             inUse ? InUseReason(name, PortHoldersOf(name.device))
                   : StepFailedReason(name, "lock it", SystemText(error)));
  return inUse ? Claim::kInUse : Claim::kFailed;
}

// Whether the mode is wanted is decided once from the descriptor: a pseudo-terminal never wants
// it.
ExclusiveMode::ExclusiveMode(int fd) : fd_(fd), wanted_(!IsPseudoTerminal(fd)) {}

ExclusiveMode::~ExclusiveMode() {
  // Only a mode this object turned on and was not told to keep is turned off.
  if (on_) ioctl(fd_, TIOCNXCL);
}

bool ExclusiveMode::Take(const PortName& name) {
  if (!wanted_) {
    TraceStep("lock (flock) done; a pseudo-terminal: no TIOCEXCL");
    return true;
  }
  on_ = ioctl(fd_, TIOCEXCL) == 0;
  if (!on_) {
    const int error = errno;
    return StepFailed("exclusive mode (TIOCEXCL) " + Outcome(false, error),
                      StepFailedReason(name, "get exclusive use of it", SystemText(error)));
  }
  TraceStep("lock (flock) and exclusive mode (TIOCEXCL) done");
  return true;
}

bool ApplyLineSettings(int fd, const PortName& name, std::int32_t bitsPerSecond,
                       std::int32_t dataBits, TPARITYTYPE parity, std::int32_t stopBits,
                       TSERIALFLAGS flags) {
  termios wanted{};
  // The current settings are read first, so MakeLineSettings works on the device's own record
  // rather than an empty one.
  if (tcgetattr(fd, &wanted) != 0) {
    const int error = errno;
    return StepFailed("read the line settings " + Outcome(false, error),
                      StepFailedReason(name, "read the line settings", SystemText(error)));
  }
  if (!MakeLineSettings(wanted, bitsPerSecond, dataBits, parity, stopBits, flags)) {
    const std::string asked =
        AskedLineSettingsText(bitsPerSecond, dataBits, parity, stopBits, flags);
    return StepFailed("set " + asked + ": no such setting here",
                      StepFailedReason(name, "set " + asked, "no such setting on this system"));
  }
  // The read-back runs only when the set itself succeeded.
  return SetLineSettings(fd, name, wanted) && SettingsTaken(fd, name, wanted);
}

bool SwitchOffModemLines(int fd, const PortName& name, TSERIALFLAGS flags) {
  int lines = TIOCM_DTR;
  // With RTS/CTS flow control RTS is left alone, since the flow control drives it.
  if (!(flags & RTSCTSFLOWCONTROL)) lines |= TIOCM_RTS;
  const bool switched = ioctl(fd, TIOCMBIC, &lines) == 0;
  // errno is read even after a success; Outcome ignores it then.
  const int error = errno;
  // ENOTTY or EINVAL mean the device has no modem lines, which is no failure.
  const bool noLines = !switched && (error == ENOTTY || error == EINVAL);
  const char* which = (lines & TIOCM_RTS) != 0 ? "DTR and RTS" : "DTR";
  if (TraceOn()) {
    // The lines are read back only for the trace.
    const std::optional<std::string> now = ModemLines(fd);
    TraceStep(std::string("modem lines: ") + which + " off, " +
              (noLines ? "none on this device" : Outcome(switched, error)) +
              (now ? "; now " + *now : ""));
  }
  if (switched || noLines) return true;
  return StepFailed({},
                    StepFailedReason(name, std::string("switch off ") + which, SystemText(error)));
}

void PurgeInput(int fd) {
  // A failed purge is only traced; it never makes the setup fail.
  const bool purged = tcflush(fd, TCIFLUSH) == 0;
  const int error = errno;
  TraceStep("purge input " + Outcome(purged, error));
}

}  // namespace kestrani
