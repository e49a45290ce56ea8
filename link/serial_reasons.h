// The texts of the serial link's reasons: why a port could not be used, one line each, without
// the "kestrani: " in front (base/diagnostic_line.h adds it). Pure; the platform parts gather the
// facts (system texts, the device's group and mode, the processes holding it) and pick the text.
//
// Each text starts with the port ("COM6") and, where the port has a device of its own (POSIX),
// the device path ("COM6: /dev/ttyUSB0"), and says what to do where there is something to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial.h"

namespace kestrani {

// A port and, on POSIX, the device behind it; the device is empty on Windows.
struct PortName {
  std::string port;
  std::string device;
};

// The serial devices shown when the named one does not exist: at most this many, then a count.
constexpr std::size_t kMostDevicesShown = 4;

// What the system shows of a device that refused the user.
struct DeviceAccess {
  bool known = false;  // false: the device could not be looked at, only the system text is said
  std::string group;   // the device's group (its name, or its number when it has none)
  unsigned mode = 0;   // the device's st_mode
  std::string user;    // the user's name (or number)
  bool inGroupNow = false;     // the process holds the group
  bool listedInGroup = false;  // the group database puts the user in it (a new login gives it)
};

// A process that holds a port, as far as the system names it; an empty name when it does not.
struct PortHolder {
  long pid = 0;
  std::string name;
};

// How a write ended before all its bytes went out.
enum class WriteStop { kSystemError, kBound, kHungUp };

// "crw-rw----": the file type letter and the nine permission letters of an st_mode.
std::string ModeText(unsigned mode);

// "9600 8N1, no flow control": speed, data bits, parity letter (N, O, E), stop bits and flow.
std::string LineSettingsText(long bitsPerSecond, int dataBits, char parity, int stopBits,
                             std::string_view flow);
// The same text for the settings a caller asks the link for (both platforms).
std::string AskedLineSettingsText(std::int32_t bitsPerSecond, std::int32_t dataBits,
                                  TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags);

std::string NoSuchPortNameReason(std::string_view name);
std::string NoSuchDeviceReason(const PortName& name, std::string_view systemText,
                               const std::vector<std::string>& presentDevices);
std::string PermissionReason(const PortName& name, std::string_view systemText,
                             const DeviceAccess& access);
std::string InUseReason(const PortName& name, const std::vector<PortHolder>& holders);
// The in-use reason of a port that is waited for, with the bound: "...; waiting up to 20 s for it"
// (whole seconds as seconds, anything else in milliseconds).
std::string PortWaitReason(std::string_view inUse, std::int32_t boundMs);
// kind: what the device is instead, such as "a regular file" or "a directory".
std::string NotTerminalReason(const PortName& name, std::string_view kind);
std::string OpenFailedReason(const PortName& name, std::string_view systemText);

std::string SettingsNotTakenReason(const PortName& name, std::string_view asked,
                                   std::string_view reported);
// what: the step that failed, such as "set the line settings 9600 8N1, no flow control".
std::string StepFailedReason(const PortName& name, std::string_view what,
                             std::string_view systemText);
std::string ShortWriteReason(const PortName& name, long written, long wanted, WriteStop stop,
                             std::string_view systemText);
std::string DrainFailedReason(const PortName& name, std::string_view systemText);
std::string HungUpReason(const PortName& name);
std::string ReadFailedReason(const PortName& name, std::string_view systemText);

// A port that Windows would not open: the system's message for the code, with the common cases
// said plainly (no such port; in use by another program or access denied).
std::string WindowsOpenReason(std::string_view port, unsigned long code,
                              std::string_view systemText);

}  // namespace kestrani
