// The serial link on Windows: the Win32 communications functions on a port opened as \\.\COMn
// for synchronous I/O, share mode 0 so that nobody else can open it while it is held. A wait for
// a port in use tries that open again: a refused open touches nothing.
//
// The link's handle is the system handle truncated to 32 bits; Windows keeps handles within
// 32 significant bits, so sign-extending it gives the system handle back.
//
// Every failure keeps its reason (serial_failure.h) with the system's message for its error code;
// every step is traced when a trace is asked for (serial_trace.h).

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "base/deadline.h"
#include "link/comm_settings.h"
#include "link/serial.h"
#include "link/serial_failure.h"
#include "link/serial_params.h"
#include "link/serial_reasons.h"
#include "link/serial_trace.h"
#include "link/windows_error.h"

using namespace kestrani;

// DcbRecord is copied into a DCB as it stands; make sure the two have the same layout.
static_assert(sizeof(DCB) == sizeof(DcbRecord), "DCB size");
static_assert(offsetof(DCB, BaudRate) == offsetof(DcbRecord, BaudRate), "DCB layout");
static_assert(offsetof(DCB, wReserved) == offsetof(DcbRecord, wReserved), "DCB layout");
static_assert(offsetof(DCB, XonLim) == offsetof(DcbRecord, XonLim), "DCB layout");
static_assert(offsetof(DCB, ByteSize) == offsetof(DcbRecord, ByteSize), "DCB layout");
static_assert(offsetof(DCB, XonChar) == offsetof(DcbRecord, XonChar), "DCB layout");
static_assert(offsetof(DCB, EvtChar) == offsetof(DcbRecord, EvtChar), "DCB layout");
static_assert(offsetof(DCB, wReserved1) == offsetof(DcbRecord, wReserved1), "DCB layout");
static_assert(sizeof(COMMTIMEOUTS) == sizeof(CommTimeoutsRecord), "COMMTIMEOUTS size");

namespace {

HANDLE SystemHandle(TPortHandle handle) {
  return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(static_cast<std::int32_t>(handle)));
}

// The link's handle for a system handle; 0 when it does not survive the round trip.
TPortHandle LinkHandle(HANDLE system) {
  const auto handle = static_cast<TPortHandle>(reinterpret_cast<UINT_PTR>(system));
  return SystemHandle(handle) == system ? handle : 0;
}

std::string DevicePath(std::string_view deviceName) {
  if (deviceName.empty()) return std::string();
  return R"(\\.\)" + std::string(deviceName);
}

COMMTIMEOUTS ToSystem(const CommTimeoutsRecord& record) {
  COMMTIMEOUTS timeouts;
  std::memcpy(&timeouts, &record, sizeof timeouts);
  return timeouts;
}

CommTimeoutsRecord FromSystem(const COMMTIMEOUTS& timeouts) {
  CommTimeoutsRecord record;
  std::memcpy(&record, &timeouts, sizeof record);
  return record;
}

std::string LastErrorText() {
  const DWORD code = GetLastError();
  return "system error " + std::to_string(code) + ": " + WindowsErrorText(code);
}

// The step's outcome for the trace: "done", or the system's message of the failure.
std::string Outcome(bool done, const std::string& errorText) {
  return done ? "done" : "failed (" + errorText + ")";
}

// One settings step: traced, and its failure kept as the reason unless an earlier step's is.
bool SettingsStep(TPortHandle handle, const char* what, bool done, std::string& firstFailure) {
  const std::string errorText = done ? std::string() : LastErrorText();
  TraceStep(std::string(what) + " " + Outcome(done, errorText));
  if (!done && firstFailure.empty()) {
    firstFailure = StepFailedReason(PortNameOf(handle), what, errorText);
  }
  return done;
}

bool ApplyTimeouts(HANDLE port) {
  COMMTIMEOUTS timeouts;
  if (!GetCommTimeouts(port, &timeouts)) return false;
  timeouts = ToSystem(PortTimeouts());
  return SetCommTimeouts(port, &timeouts) != FALSE;
}

void ApplyReadTimeouts(HANDLE port) {
  COMMTIMEOUTS timeouts;
  if (!GetCommTimeouts(port, &timeouts)) return;
  timeouts = ToSystem(ReadTimeouts(FromSystem(timeouts)));
  SetCommTimeouts(port, &timeouts);
}

// Whether Windows refused the open because another program has the port (share mode 0).
bool InUse(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

// The port opened for this process alone (share mode 0); INVALID_HANDLE_VALUE, after StepFailed,
// when Windows would not open it. inUse tells that another program has it; a quiet try of a wait
// then neither traces nor keeps anything.
HANDLE OpenExclusively(std::string_view deviceName, bool quiet, bool& inUse) {
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;  // the record's size: 12 in a 32-bit process, 24 in 64
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = TRUE;
  const std::string path = DevicePath(deviceName);
  const std::string step = "open " + std::string(deviceName) + " " + path;
  if (!quiet) TraceStep(step);
  HANDLE system = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &security,
                              OPEN_EXISTING, 0, nullptr);
  const DWORD code = system == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  inUse = system == INVALID_HANDLE_VALUE && InUse(code);
  if (quiet && inUse) return system;
  if (quiet) TraceStep(step);
  if (system == INVALID_HANDLE_VALUE) {
    const std::string text = WindowsErrorText(code);
    StepFailed("open failed (system error " + std::to_string(code) + ": " + text + ")",
               WindowsOpenReason(deviceName, code, text));
  }
  return system;
}

// The port opened for this process; while another program has it, quiet tries follow until the
// deadline, and the last one, at the deadline, says why it failed.
HANDLE ClaimPort(std::string_view deviceName, std::int32_t boundMs, const PortWaitNotice& onWait) {
  const Deadline deadline(boundMs);
  bool inUse = false;
  HANDLE system = OpenExclusively(deviceName, false, inUse);
  if (system != INVALID_HANDLE_VALUE || !inUse || deadline.Passed()) return system;
  BeginPortWait(boundMs, onWait);
  for (;;) {
    const std::int32_t left = deadline.LeftMs();
    Sleep(static_cast<DWORD>(left < kPortRetryMs ? left : kPortRetryMs));
    const bool last = deadline.Passed();
    system = OpenExclusively(deviceName, !last, inUse);
    if (system != INVALID_HANDLE_VALUE) TraceStep("wait for the port ended: the port is free");
    if (system != INVALID_HANDLE_VALUE || !inUse || last) return system;
  }
}

}  // namespace

TPortHandle SEROPEN(std::string_view deviceName) {
  return OpenSerialPortWaiting(deviceName, 0, PortWaitNotice());
}

TPortHandle kestrani::OpenSerialPortWaiting(std::string_view deviceName, std::int32_t boundMs,
                                            const PortWaitNotice& onWait) {
  HANDLE system = ClaimPort(deviceName, boundMs, onWait);
  if (system == INVALID_HANDLE_VALUE) return 0;
  const TPortHandle handle = LinkHandle(system);
  if (handle == 0) {
    NoteSerialFailure(std::string(deviceName) + ": the system's handle does not fit the link");
    CloseHandle(system);
    return 0;
  }
  RememberPort(handle, PortName{std::string(deviceName), ""});
  if (!SERAPPLYPARAMS(handle, 9600, 8, PARITYNONE, 1, 0)) {
    ForgetPort(handle);
    CloseHandle(system);
    TraceStep("close: the line settings were not taken");
    return 0;
  }
  TraceStep("open done");
  return handle;
}

bool SERAPPLYPARAMS(TPortHandle handle, std::int32_t bitsPerSecond, std::int32_t dataBits,
                    TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags) {
  if (handle == 0) return false;
  HANDLE port = SystemHandle(handle);
  bool success = true;
  std::string firstFailure;
  const DcbRecord record = BuildDcb(bitsPerSecond, dataBits, parity, stopBits, flags);
  DCB dcb;
  std::memcpy(&dcb, &record, sizeof dcb);
  if (TraceOn()) {
    TraceStep("set " + AskedLineSettingsText(bitsPerSecond, dataBits, parity, stopBits, flags) +
              ", DTR and RTS off");
  }
  if (!SettingsStep(handle, "set the line state (SetCommState)", SetCommState(port, &dcb) != FALSE,
                    firstFailure)) {
    success = false;
  }
  if (!SettingsStep(handle, "set the time-outs (SetCommTimeouts)", ApplyTimeouts(port),
                    firstFailure)) {
    success = false;
  }
  if (!SettingsStep(handle, "set the queue sizes (SetupComm)",
                    SetupComm(port, kCommQueueBytes, kCommQueueBytes) != FALSE, firstFailure)) {
    success = false;
  }
  if (!success) NoteSerialFailure(firstFailure);
  return success;
}

void SERSETPARAMS(TPortHandle handle, std::int32_t bitsPerSecond, std::int32_t dataBits,
                  TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags) {
  SERAPPLYPARAMS(handle, bitsPerSecond, dataBits, parity, stopBits, flags);
}

std::int32_t SERWRITE(TPortHandle handle, const void* data, std::int32_t count) {
  if (handle == 0 || count <= 0) return 0;
  DWORD written = 0;
  const bool done =
      WriteFile(SystemHandle(handle), data, static_cast<DWORD>(count), &written, nullptr) != FALSE;
  const std::string errorText = done ? std::string() : LastErrorText();
  if (!done) written = 0;
  if (TraceOn()) {
    TraceStep("write " + std::to_string(count) + " bytes: " + std::to_string(written) + " written" +
              (done ? "" : " (" + errorText + ")"));
    TraceBytes(data, written);
  }
  if (!done) {
    NoteSerialFailure(
        ShortWriteReason(PortNameOf(handle), 0, count, WriteStop::kSystemError, errorText));
  } else if (written < static_cast<DWORD>(count)) {
    NoteSerialFailure(ShortWriteReason(PortNameOf(handle), static_cast<long>(written), count,
                                       WriteStop::kBound, ""));
  }
  return static_cast<std::int32_t>(written);
}

std::int32_t SERREAD(TPortHandle handle, void* area, std::int32_t count) {
  if (handle == 0 || count <= 0) return 0;
  HANDLE port = SystemHandle(handle);
  ApplyReadTimeouts(port);
  DWORD received = 0;
  if (!ReadFile(port, area, static_cast<DWORD>(count), &received, nullptr)) {
    if (!LineGone(handle)) {
      const std::string errorText = LastErrorText();
      TraceStep("read failed (" + errorText + ")");
      NoteLineGone(handle, ReadFailedReason(PortNameOf(handle), errorText));
    }
    return 0;
  }
  TraceRead(area, static_cast<std::int32_t>(received));
  return static_cast<std::int32_t>(received);
}

void SERSYNC(TPortHandle handle) {
  if (handle == 0) return;
  if (LineGone(handle)) {
    TraceStep("drain: left out, the port has failed");
    return;
  }
  const bool drained = FlushFileBuffers(SystemHandle(handle)) != FALSE;
  const std::string errorText = drained ? std::string() : LastErrorText();
  if (drained) {
    TraceStep("drain done");
    return;
  }
  StepFailed("drain " + Outcome(false, errorText),
             DrainFailedReason(PortNameOf(handle), errorText));
}

// Only output still queued is purged. A port whose queue is empty has nothing to discard, and a
// purge there is not harmless everywhere: Wine's port over a pseudo-terminal has no transmit queue,
// and its purge throws away what the other side has not read yet, a page reported as sent but lost.
void SERFLUSHOUTPUT(TPortHandle handle) {
  if (handle == 0) return;
  DWORD errors = 0;
  COMSTAT status{};
  if (ClearCommError(SystemHandle(handle), &errors, &status) && status.cbOutQue == 0) {
    TraceStep("purge output: nothing left to discard");
    return;
  }
  const bool purged = PurgeComm(SystemHandle(handle), PURGE_TXABORT | PURGE_TXCLEAR) != FALSE;
  TraceStep("purge output " + Outcome(purged, purged ? "" : LastErrorText()));
}

void SERCLOSE(TPortHandle handle) {
  if (handle == 0) return;
  CloseHandle(SystemHandle(handle));
  ForgetPort(handle);
  TraceStep("close");
}

namespace kestrani {

std::intptr_t SerialWaitable(TPortHandle handle) {
  if (handle == 0) return -1;
  return reinterpret_cast<std::intptr_t>(SystemHandle(handle));
}

// The port is opened for synchronous I/O, so there is no event to wait on: the bytes waiting
// are looked at in short sleeps.
void WaitForSerialInput(TPortHandle handle, std::int32_t timeoutMs) {
  if (handle == 0) return;
  constexpr DWORD kSliceMs = 5;
  const Deadline deadline(timeoutMs);
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(SystemHandle(handle), &errors, &status) || status.cbInQue > 0) return;
    if (deadline.Passed()) return;
    Sleep(kSliceMs);
  }
}

}  // namespace kestrani
