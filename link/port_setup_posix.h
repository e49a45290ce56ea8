// The steps that make a tty device the program's port, for SEROPEN and SERAPPLYPARAMS on POSIX
// (serial_posix.cpp). Internal to the link.
//
// Each step takes the port's name for its reason and returns false when it failed, after its
// trace line and its reason were kept (StepFailed, serial_failure.h); a step that succeeded is
// traced too, when a trace is asked for. OpenDevice and LockPort can find the port in use by
// another program; a quiet try of a wait for the port (Try::kQuiet) then neither traces nor keeps
// anything, so that a wait costs one system call a try. Any other failure is said either way.
//
//   OpenDevice          opens the device without waiting and without making it the controlling
//                       terminal; refuses anything that is not a terminal, leaving it untouched;
//                       in use: refused as busy by the exclusive mode another program holds
//   LockPort            flock, so that every other run of the program keeps off; in use: another
//                       holds the lock
//   ExclusiveMode       TIOCEXCL for the length of the open, kept for the port by Keep(); a
//                       pseudo-terminal gets none (its device outlives a killed program)
//   ApplyLineSettings   the termios settings, applied, read back and compared
//   SwitchOffModemLines DTR off, and RTS too unless RTS/CTS drives it; a device without modem
//                       lines (a pseudo-terminal) is no failure
//   PurgeInput          drops what arrived before the open
#pragma once

#include <cstdint>
#include <string>

#include "base/unique_fd.h"
#include "link/serial.h"
#include "link/serial_reasons.h"

namespace kestrani {

// The system's text for an errno value, and a step's outcome for the trace: "done", or "failed: "
// and that text.
std::string SystemText(int error);
std::string Outcome(bool done, int error);

bool IsPseudoTerminal(int fd);

enum class Try { kSaid, kQuiet };

// The open descriptor of the device, or an invalid one when the open or the terminal check
// failed; inUse tells that the device's exclusive mode refused it (EBUSY).
struct OpenedDevice {
  UniqueFd port;
  bool inUse = false;
};
OpenedDevice OpenDevice(const PortName& name, Try mode);

enum class Claim { kDone, kInUse, kFailed };
Claim LockPort(int fd, const PortName& name, Try mode);

class ExclusiveMode {
 public:
  explicit ExclusiveMode(int fd);
  ExclusiveMode(const ExclusiveMode&) = delete;
  ExclusiveMode& operator=(const ExclusiveMode&) = delete;
  ~ExclusiveMode();
  // False (after StepFailed) when the device refused the mode.
  bool Take(const PortName& name);
  // Leaves the mode on for the open port; SERCLOSE gives it up.
  void Keep() { on_ = false; }

 private:
  int fd_;
  bool wanted_;
  bool on_ = false;
};

bool ApplyLineSettings(int fd, const PortName& name, std::int32_t bitsPerSecond,
                       std::int32_t dataBits, TPARITYTYPE parity, std::int32_t stopBits,
                       TSERIALFLAGS flags);

bool SwitchOffModemLines(int fd, const PortName& name, TSERIALFLAGS flags);

void PurgeInput(int fd);

}  // namespace kestrani
