// The texts of the link's reasons, as tables: each case the facts and the line they give.
#include "link/serial_reasons.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kestrani;

namespace {

// kUsb pairs a port name with a device path; each expected text starts with the first, and the
// device named after it is the second.
const PortName kUsb{"COM6", "/dev/ttyUSB0"};
// The device path is empty here, and the Windows cases name only "COM7" in their texts, never a
// device.
const PortName kWindows{"COM7", ""};

// Access builds the DeviceAccess shared by the permission cases: the device was seen (known), its
// group is dialout and the user is ana. Only the two membership flags and the mode change between
// cases. The default 020660 comes out as crw-rw---- in the expected texts, while 020600 comes out
// as crw-------, which is the case where the group may not read and write.
DeviceAccess Access(bool inGroupNow, bool listedInGroup, unsigned mode = 020660) {
  DeviceAccess access;
  access.known = true;
  access.group = "dialout";
  access.mode = mode;
  access.user = "ana";
  access.inGroupNow = inGroupNow;
  access.listedInGroup = listedInGroup;
  return access;
}

// In ReasonCase, name becomes the test's name through the instantiation below. make builds the
// text only when the case runs, and text is the whole line it must equal.
struct ReasonCase {
  const char* name;
  std::function<std::string()> make;
  std::string text;
};

// googletest finds this PrintTo for ReasonCase, so a failing case prints its name instead of raw
// bytes of the struct and its std::function.
void PrintTo(const ReasonCase& c, std::ostream* out) {
  *out << c.name;
}

// Each entry gives the facts a reason is built from and the exact line expected. With no serial
// device present, the text lists the places searched. With some present, it lists them and offers
// the first as the example. An empty system error text leaves out the parenthesis.
const ReasonCase kReasonCases[] = {
    {"NoDeviceNonepresent",
     [] { return NoSuchDeviceReason(kUsb, "No such file or directory", {}); },
     "COM6: no such device /dev/ttyUSB0 (No such file or directory); no serial device is present "
     "(none of /dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM*); name another one with "
     "KESTRANI_COM6=<device>"},
    {"NoDeviceSomePresent",
     [] { return NoSuchDeviceReason(kUsb, "No such file or directory", {"/dev/ttyACM0"}); },
     "COM6: no such device /dev/ttyUSB0 (No such file or directory); serial devices present: "
     "/dev/ttyACM0; name one with KESTRANI_COM6=<device>, e.g. KESTRANI_COM6=/dev/ttyACM0"},
    {"NoDeviceManyPresent",
     [] {
       // With six devices present, the text shows the first four and "and 2 more". The example
       // value is still the first one, /dev/a.
       return NoSuchDeviceReason({"COM12", "/dev/ttyS11"}, "",
                                 {"/dev/a", "/dev/b", "/dev/c", "/dev/d", "/dev/e", "/dev/f"});
     },
     "COM12: no such device /dev/ttyS11; serial devices present: /dev/a, /dev/b, /dev/c, /dev/d "
     "and 2 more; name one with KESTRANI_COM12=<device>, e.g. KESTRANI_COM12=/dev/a"},
    {"PermissionNotInGroup",
     [] { return PermissionReason(kUsb, "Permission denied", Access(false, false)); },
     "COM6: permission denied on /dev/ttyUSB0 (Permission denied): it belongs to group dialout, "
     "mode crw-rw----, and user ana is not in that group; add the user to group dialout (e.g. "
     "sudo usermod -aG dialout ana) and log in again"},
    {"PermissionListedButNotInSession",
     [] { return PermissionReason(kUsb, "Permission denied", Access(false, true)); },
     "COM6: permission denied on /dev/ttyUSB0 (Permission denied): it belongs to group dialout, "
     "mode crw-rw----, and user ana is in group dialout, but this session started before that; "
     "log in again"},
    {"PermissionInGroupWithoutGroupAccess",
     [] { return PermissionReason(kUsb, "Permission denied", Access(true, true, 020600)); },
     "COM6: permission denied on /dev/ttyUSB0 (Permission denied): it belongs to group dialout, "
     "mode crw-------, and user ana is in that group, but the group may not read and write it"},
    {"PermissionInGroupWithGroupAccess",
     [] { return PermissionReason(kUsb, "Operation not permitted", Access(true, true)); },
     "COM6: permission denied on /dev/ttyUSB0 (Operation not permitted): it belongs to group "
     "dialout, mode crw-rw----, and user ana is in that group, so something else refuses it (an "
     "access control list or a security module)"},
    {"PermissionDeviceNotSeen",
     [] { return PermissionReason(kUsb, "Permission denied", DeviceAccess{}); },
     "COM6: permission denied on /dev/ttyUSB0 (Permission denied)"},
    {"InUseNamed",
     [] {
       // Processes keep the order given, and one with an empty name shows as "process 77" with no
       // parenthesis.
       return InUseReason(kUsb, {{1234, "minicom"}, {77, ""}});
     },
     "COM6: /dev/ttyUSB0 is in use by another program: process 1234 (minicom), process 77"},
    {"InUseUnnamed", [] { return InUseReason(kUsb, {}); },
     "COM6: /dev/ttyUSB0 is in use by another program, which the system does not name"},
    {"InUseWaitedForInSeconds",
     [] {
       // PortWaitReason appends the wait to any reason text. Here 20000 ms comes out as "20 s",
       // while the 1500 ms of the next case stays in milliseconds.
       return PortWaitReason(InUseReason(kUsb, {{4711, "kestrani"}}), 20000);
     },
     "COM6: /dev/ttyUSB0 is in use by another program: process 4711 (kestrani); waiting up to "
     "20 s for it"},
    {"InUseWaitedForInMilliseconds", [] { return PortWaitReason("COM6: in use", 1500); },
     "COM6: in use; waiting up to 1500 ms for it"},
    {"NotTerminal", [] { return NotTerminalReason(kUsb, "a regular file"); },
     "COM6: /dev/ttyUSB0 is not a terminal device but a regular file"},
    {"OpenFailed", [] { return OpenFailedReason(kUsb, "Too many open files"); },
     "COM6: cannot open /dev/ttyUSB0 (Too many open files)"},
    {"NoSuchPortName", [] { return NoSuchPortNameReason("LPT1"); },
     "LPT1: no such port (ports are named COM1, COM2 and so on)"},
    {"SettingsNotTaken",
     [] {
       // Both settings arrive as text already written out and are quoted unchanged, the asked one
       // first.
       return SettingsNotTakenReason(kUsb, "9600 8N1, no flow control, raw",
                                     "9600 7E1, no flow control, raw");
     },
     "COM6: /dev/ttyUSB0 did not take the line settings: asked 9600 8N1, no flow control, raw; "
     "the device reports 9600 7E1, no flow control, raw"},
    {"StepFailed",
     [] { return StepFailedReason(kUsb, "switch off DTR and RTS", "Input/output error"); },
     "COM6: /dev/ttyUSB0: cannot switch off DTR and RTS (Input/output error)"},
    {"WriteStoppedByTheSystem",
     [] { return ShortWriteReason(kUsb, 5, 20, WriteStop::kSystemError, "Input/output error"); },
     "COM6: /dev/ttyUSB0: the write stopped after 5 of 20 bytes (Input/output error)"},
    {"WriteAtItsBound", [] { return ShortWriteReason(kUsb, 0, 20, WriteStop::kBound, ""); },
     "COM6: /dev/ttyUSB0: the write ran into its 30-second bound after 0 of 20 bytes; the device "
     "took no more"},
    {"WriteHungUp", [] { return ShortWriteReason(kUsb, 12, 20, WriteStop::kHungUp, "x"); },
     "COM6: /dev/ttyUSB0 hung up after 12 of 20 bytes of the write"},
    {"DrainFailed", [] { return DrainFailedReason(kUsb, "Input/output error"); },
     "COM6: /dev/ttyUSB0: waiting for the output to go out failed (Input/output error)"},
    {"HungUp", [] { return HungUpReason(kUsb); },
     "COM6: /dev/ttyUSB0 hung up during the wait for the answer (adapter pulled out, or the "
     "other end of the line closed)"},
    {"ReadFailedOnWindows",
     [] { return ReadFailedReason(kWindows, "system error 22: The device does not recognize"); },
     "COM7: reading the answer failed (system error 22: The device does not recognize)"},
    {"WindowsNoSuchPort",
     [] { return WindowsOpenReason("COM7", 2, "The system cannot find the file specified."); },
     "COM7: no such port (system error 2: The system cannot find the file specified.)"},
    {"WindowsPathNotFound", [] { return WindowsOpenReason("COM7", 3, ""); },
     "COM7: no such port (system error 3)"},
    {"WindowsAccessDenied", [] { return WindowsOpenReason("COM7", 5, "Access is denied."); },
     "COM7: the port is in use by another program, or access to it is denied (system error 5: "
     "Access is denied.)"},
    {"WindowsSharingViolation", [] { return WindowsOpenReason("COM7", 32, "In use."); },
     "COM7: the port is in use by another program, or access to it is denied (system error 32: "
     "In use.)"},
    {"WindowsOther", [] { return WindowsOpenReason("COM7", 1450, "No resources."); },
     "COM7: cannot open the port (system error 1450: No resources.)"},
};

// ReasonTest takes a whole ReasonCase as its parameter, and the single TEST_P below runs once per
// table entry.
class ReasonTest : public testing::TestWithParam<ReasonCase> {};

TEST_P(ReasonTest, SaysWhatHappenedAndWhatToDo) {
  // make() runs inside each test, so a case that throws or differs fails under its own name.
  EXPECT_EQ(GetParam().make(), GetParam().text);
}

// The suite takes every entry of kReasonCases, and the lambda names each test after its case.
// googletest needs those names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reasons, ReasonTest, testing::ValuesIn(kReasonCases),
                         [](const testing::TestParamInfo<ReasonCase>& info) {
                           return std::string(info.param.name);
                         });

// ModeText writes a mode in the style of ls: one letter for the file type, then nine permission
// letters. The table covers character, regular, directory, block and FIFO types.
TEST(ModeText, TypeLetterAndPermissions) {
  const struct {
    unsigned mode;
    const char* text;
  } cases[] = {
      {020660, "crw-rw----"}, {020620, "crw--w----"}, {0100644, "-rw-r--r--"},
      {040755, "drwxr-xr-x"}, {060600, "brw-------"}, {010777, "prwxrwxrwx"},
  };
  // std::oct prints a failing mode in octal, the way the table writes it.
  for (const auto& c : cases) EXPECT_EQ(ModeText(c.mode), c.text) << std::oct << c.mode;
}

}  // namespace
