#include "console/console_state_win32.h"

#include <atomic>
#include <cstdlib>

namespace kestrani {

namespace {

// Written before the control handler is registered and only read by it.
struct SavedConsoleState {
  std::atomic<HANDLE> input{nullptr};
  std::atomic<bool> inputModeSaved{false};
  std::atomic<DWORD> inputMode{0};
  std::atomic<UINT> outputPage{0};  // 0 when there is none to put back
};

SavedConsoleState& Saved() {
  static SavedConsoleState saved;
  return saved;
}

BOOL WINAPI DeclineControlEvent(DWORD /*event*/) {
  RestoreConsoleState();
  return FALSE;  // not handled: the system's default handling follows
}

void RestoreAtExit() {
  RestoreConsoleState();
}

}  // namespace

void SwitchOffProcessedInput(HANDLE input) {
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return;
  SavedConsoleState& saved = Saved();
  saved.input = input;
  saved.inputMode = mode;
  saved.inputModeSaved = true;
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
}

void SaveOutputCodePage(UINT page) {
  Saved().outputPage = page;
}

void RestoreConsoleState() {
  SavedConsoleState& saved = Saved();
  if (saved.inputModeSaved.exchange(false)) SetConsoleMode(saved.input.load(), saved.inputMode);
  const UINT page = saved.outputPage.exchange(0);
  if (page != 0) SetConsoleOutputCP(page);
}

void InstallRestoreHandlers() {
  static const bool installed = [] {
    SetConsoleCtrlHandler(DeclineControlEvent, TRUE);
    std::atexit(RestoreAtExit);
    return true;
  }();
  (void)installed;
}

}  // namespace kestrani
