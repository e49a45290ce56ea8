/*
 * Builds the one-line texts that say why a serial port could not be used, from facts the platform
 * parts gather. Subject and Device choose between the port alone and the port with its device
 * path, so the same functions serve Windows, where the device is empty. InParentheses adds a
 * system text only when there is one. Every function here only joins strings and keeps no state.
 */
#include "link/serial_reasons.h"

#include <utility>

namespace kestrani {

namespace {

// "COM6: /dev/ttyUSB0", or "COM6" where the port has no device path of its own.
std::string Subject(const PortName& name) {
  return name.device.empty() ? name.port : name.port + ": " + name.device;
}

// The device, or the port where there is no device path.
const std::string& Device(const PortName& name) {
  return name.device.empty() ? name.port : name.device;
}

// An empty system text adds nothing, so a reason never ends in "()".
std::string InParentheses(std::string_view systemText) {
  return systemText.empty() ? std::string() : " (" + std::string(systemText) + ")";
}

std::string DeviceList(const std::vector<std::string>& devices) {
  std::string list;
  // With five devices the first four are listed, then " and 1 more" is added.
  for (std::size_t k = 0; k < devices.size() && k < kMostDevicesShown; ++k) {
    if (k > 0) list += ", ";
    list += devices[k];
  }
  if (devices.size() > kMostDevicesShown) {
    list += " and " + std::to_string(devices.size() - kMostDevicesShown) + " more";
  }
  return list;
}

std::string HolderText(const PortHolder& holder) {
  std::string text = "process " + std::to_string(holder.pid);
  if (!holder.name.empty()) text += " (" + holder.name + ")";
  return text;
}

// The group read (040) and group write (020) bits of st_mode; both must be set for the group to
// use the device.
constexpr unsigned kGroupReadWrite = 060;

std::string GroupAdvice(const DeviceAccess& access) {
  const std::string& user = access.user;
  const std::string& group = access.group;
  // There are three cases: the process already holds the group, so the mode or something beyond it
  // refuses; the group database lists the user but this session started earlier; or the user is
  // not in the group at all.
  if (access.inGroupNow) {
    // With mode 0640 the masked bits are 040, not 060, so the group lacks write.
    if ((access.mode & kGroupReadWrite) != kGroupReadWrite) {
      return "user " + user + " is in that group, but the group may not read and write it";
    }
    return "user " + user +
           " is in that group, so something else refuses it (an access control list or a "
           "security module)";
  }
  if (access.listedInGroup) {
    return "user " + user + " is in group " + group +
           ", but this session started before that; log in again";
  }
  return "user " + user + " is not in that group; add the user to group " + group +
         " (e.g. sudo usermod -aG " + group + " " + user + ") and log in again";
}

}  // namespace

std::string ModeText(unsigned mode) {
  // Each pair is a value of st_mode's file-type field (mask 0170000) and its letter; a type not
  // listed stays '?'.
  constexpr std::pair<unsigned, char> kTypes[] = {{0020000, 'c'}, {0060000, 'b'}, {0040000, 'd'},
                                                  {0100000, '-'}, {0010000, 'p'}, {0140000, 's'},
                                                  {0120000, 'l'}};
  char type = '?';
  for (const auto& [bits, letter] : kTypes) {
    // The whole type field is compared for equality, since the socket value 0140000 shares bits
    // with the regular and directory values.
    if ((mode & 0170000) == bits) type = letter;
  }
  std::string text(1, type);
  const char letters[] = {'r', 'w', 'x'};
  // Bits 8 down to 0 are owner, group and other rwx; (8 - bit) % 3 picks the letter, so 0660 on a
  // character device gives "crw-rw----".
  for (int bit = 8; bit >= 0; --bit) {
    text += (mode & (1u << bit)) != 0 ? letters[(8 - bit) % 3] : '-';
  }
  return text;
}

std::string LineSettingsText(long bitsPerSecond, int dataBits, char parity, int stopBits,
                             std::string_view flow) {
  return std::to_string(bitsPerSecond) + " " + std::to_string(dataBits) + parity +
         std::to_string(stopBits) + ", " + std::string(flow);
}

std::string AskedLineSettingsText(std::int32_t bitsPerSecond, std::int32_t dataBits,
                                  TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags) {
  // Any parity other than odd or even shows as N, and any stop-bit count above 1 shows as 2.
  const char parityLetter = parity == PARITYODD ? 'O' : parity == PARITYEVEN ? 'E' : 'N';
  return LineSettingsText(bitsPerSecond, dataBits, parityLetter, stopBits > 1 ? 2 : 1,
                          (flags & RTSCTSFLOWCONTROL) ? "RTS/CTS" : "no flow control");
}

std::string NoSuchPortNameReason(std::string_view name) {
  return std::string(name) + ": no such port (ports are named COM1, COM2 and so on)";
}

std::string NoSuchDeviceReason(const PortName& name, std::string_view systemText,
                               const std::vector<std::string>& presentDevices) {
  // This is the variable SerialDevicePath reads, so the advice names the override that would
  // change the device.
  const std::string variable = "KESTRANI_" + name.port;
  std::string text = name.port + ": no such device " + Device(name) + InParentheses(systemText);
  // With no device present there is none to suggest, so only the variable's form is given;
  // otherwise the first present device is the example.
  if (presentDevices.empty()) {
    return text +
           "; no serial device is present (none of /dev/serial/by-id/*, /dev/ttyUSB*, "
           "/dev/ttyACM*); name another one with " +
           variable + "=<device>";
  }
  return text + "; serial devices present: " + DeviceList(presentDevices) + "; name one with " +
         variable + "=<device>, e.g. " + variable + "=" + presentDevices.front();
}

std::string PermissionReason(const PortName& name, std::string_view systemText,
                             const DeviceAccess& access) {
  std::string text =
      name.port + ": permission denied on " + Device(name) + InParentheses(systemText);
  // Without the device's group and mode, no group advice can be given.
  if (!access.known) return text;
  return text + ": it belongs to group " + access.group + ", mode " + ModeText(access.mode) +
         ", and " + GroupAdvice(access);
}

std::string InUseReason(const PortName& name, const std::vector<PortHolder>& holders) {
  std::string text = Subject(name) + " is in use by another program";
  if (holders.empty()) return text + ", which the system does not name";
  text += ": ";
  for (std::size_t k = 0; k < holders.size(); ++k) {
    if (k > 0) text += ", ";
    text += HolderText(holders[k]);
  }
  return text;
}

std::string PortWaitReason(std::string_view inUse, std::int32_t boundMs) {
  constexpr std::int32_t kMsPerSecond = 1000;
  // For example, 20000 gives "20 s", while 1500 stays "1500 ms".
  const std::string bound = boundMs % kMsPerSecond == 0
                                ? std::to_string(boundMs / kMsPerSecond) + " s"
                                : std::to_string(boundMs) + " ms";
  return std::string(inUse) + "; waiting up to " + bound + " for it";
}

std::string NotTerminalReason(const PortName& name, std::string_view kind) {
  return Subject(name) + " is not a terminal device but " + std::string(kind);
}

std::string OpenFailedReason(const PortName& name, std::string_view systemText) {
  return name.port + ": cannot open " + Device(name) + InParentheses(systemText);
}

std::string SettingsNotTakenReason(const PortName& name, std::string_view asked,
                                   std::string_view reported) {
  return Subject(name) + " did not take the line settings: asked " + std::string(asked) +
         "; the device reports " + std::string(reported);
}

std::string StepFailedReason(const PortName& name, std::string_view what,
                             std::string_view systemText) {
  return Subject(name) + ": cannot " + std::string(what) + InParentheses(systemText);
}

std::string ShortWriteReason(const PortName& name, long written, long wanted, WriteStop stop,
                             std::string_view systemText) {
  const std::string count = std::to_string(written) + " of " + std::to_string(wanted) + " bytes";
  // A bound or a hang-up has its own wording without the system text; kSystemError, and any value
  // not listed, falls through to the text with it.
  switch (stop) {
    case WriteStop::kBound:
      return Subject(name) + ": the write ran into its 30-second bound after " + count +
             "; the device took no more";
    case WriteStop::kHungUp:
      return Subject(name) + " hung up after " + count + " of the write";
    case WriteStop::kSystemError:
      break;
  }
  return Subject(name) + ": the write stopped after " + count + InParentheses(systemText);
}

std::string DrainFailedReason(const PortName& name, std::string_view systemText) {
  return Subject(name) + ": waiting for the output to go out failed" + InParentheses(systemText);
}

std::string HungUpReason(const PortName& name) {
  return Subject(name) +
         " hung up during the wait for the answer (adapter pulled out, or the other end of the "
         "line closed)";
}

std::string ReadFailedReason(const PortName& name, std::string_view systemText) {
  return Subject(name) + ": reading the answer failed" + InParentheses(systemText);
}

std::string WindowsOpenReason(std::string_view port, unsigned long code,
                              std::string_view systemText) {
  constexpr unsigned long kFileNotFound = 2;
  constexpr unsigned long kPathNotFound = 3;
  constexpr unsigned long kAccessDenied = 5;
  constexpr unsigned long kSharingViolation = 32;
  // Each reason carries the code, plus the system's message when there is one; for example, code 2
  // with an empty text gives "COM3: no such port (system error 2)".
  std::string detail = "system error " + std::to_string(code);
  if (!systemText.empty()) detail += ": " + std::string(systemText);
  const std::string subject(port);
  if (code == kFileNotFound || code == kPathNotFound) {
    return subject + ": no such port (" + detail + ")";
  }
  // Both codes get one wording that names either cause, since they are not told apart here.
  if (code == kAccessDenied || code == kSharingViolation) {
    return subject + ": the port is in use by another program, or access to it is denied (" +
           detail + ")";
  }
  return subject + ": cannot open the port (" + detail + ")";
}

}  // namespace kestrani
