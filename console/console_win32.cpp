// The console's platform part on Windows.
//
// Output to a console is drawn into its screen buffer (screen_painter_win32.h): the drawing model
// places every byte in the part of the window that was visible at BackendOpen, and its effects
// become console calls. The output code page is switched to the ANSI code page for each draw and
// back after it (code_page_win32.h). Output to anything else is the bytes as written.
//
// Input from a console is its input events (key_events_win32.h); processed input is switched off,
// so Ctrl+C is the key 3. Input from anything else is read on a thread of its own
// (stream_reader_win32.h) and decoded as bytes; a byte waiting or its end is a key press.
// BackendClose leaves that reader running, so that a BackendOpen after it goes on with it and
// nothing read ahead is lost.
//
// BackendOpen saves the input mode and the output code page; BackendClose, an exit handler and the
// console control handler put them back (console_state_win32.h).
#include <windows.h>

#include <optional>
#include <string>

#include "base/write_all.h"
#include "console/code_page_win32.h"
#include "console/console_backend.h"
#include "console/console_state_win32.h"
#include "console/drawing_model.h"
#include "console/key_events_win32.h"
#include "console/key_stream.h"
#include "console/screen_painter_win32.h"
#include "console/stream_reader_win32.h"

namespace kestrani {

namespace {

constexpr DWORD kWaitSliceMs = 10;  // longest wait before the answer wait looks at its port

enum class StreamKind { kConsole, kStream, kNone };  // kStream: a pipe, a file or a device

// The console or stream behind a standard handle.
struct StandardStream {
  HANDLE handle = nullptr;
  StreamKind kind = StreamKind::kNone;
};

struct Win32Console {
  bool opened = false;
  StandardStream output;
  StandardStream input;
  std::optional<ScreenArea> screen;  // set when standard output is a console
  UINT savedOutputPage = 0;          // 0 when there is none to put back
  StreamReader* reader = nullptr;    // input that is not a console
  KeyStream streamKeys;
};

Win32Console& Console() {
  static Win32Console console;
  return console;
}

StandardStream Classify(DWORD which) {
  StandardStream stream;
  stream.handle = GetStdHandle(which);
  if (stream.handle == nullptr || stream.handle == INVALID_HANDLE_VALUE) return stream;
  DWORD mode = 0;
  stream.kind = GetConsoleMode(stream.handle, &mode) ? StreamKind::kConsole : StreamKind::kStream;
  return stream;
}

}  // namespace

void BackendOpen() {
  Win32Console& console = Console();
  if (console.opened) return;
  console = Win32Console{};
  console.opened = true;
  console.output = Classify(STD_OUTPUT_HANDLE);
  console.input = Classify(STD_INPUT_HANDLE);
  if (console.input.kind == StreamKind::kStream) {
    console.reader = StreamReader::For(console.input.handle);
  }

  if (console.output.kind == StreamKind::kConsole) {
    console.savedOutputPage = GetConsoleOutputCP();
    console.screen = ReadScreenArea(console.output.handle);
    SaveOutputCodePage(console.savedOutputPage);
  }
  if (console.input.kind == StreamKind::kConsole) SwitchOffProcessedInput(console.input.handle);
  InstallRestoreHandlers();
}

void BackendClose() {
  RestoreConsoleState();
  Console().opened = false;
}

void BackendDraw(std::string_view bytes) {
  Win32Console& console = Console();
  if (!console.screen) {
    if (console.output.kind != StreamKind::kNone)
      WriteAll(reinterpret_cast<std::intptr_t>(console.output.handle), bytes);
    return;
  }
  const AnsiOutputPage page(console.savedOutputPage);
  ScreenPainter painter(console.output.handle, *console.screen);
  DrawingModel& model = console.screen->model;
  for (const char c : bytes) painter.Apply(model.Feed(static_cast<unsigned char>(c)));
}

// A line for standard error: through the drawing model when standard error is the console that
// output is drawn on, so that the model keeps the cursor; else written as it is, with CR LF.
void BackendReport(std::string_view line) {
  Win32Console& console = Console();
  const StandardStream errors = Classify(STD_ERROR_HANDLE);
  const std::string text = std::string(line) + "\r\n";
  if (errors.kind == StreamKind::kConsole && console.screen) {
    BackendDraw(console.screen->model.CursorX() != 0 ? "\r\n" + text : text);
  } else if (errors.kind != StreamKind::kNone) {
    WriteAll(reinterpret_cast<std::intptr_t>(errors.handle), text);
  }
}

void BackendEraseBack() {
  Win32Console& console = Console();
  if (!console.screen) {
    if (console.output.kind != StreamKind::kNone)
      WriteAll(reinterpret_cast<std::intptr_t>(console.output.handle), "\b \b");
    return;
  }
  ScreenPainter painter(console.output.handle, *console.screen);
  painter.Apply(console.screen->model.EraseBack());
}

void BackendTakeWaitingKeys(std::deque<Key>& keys) {
  Win32Console& console = Console();
  if (console.input.kind == StreamKind::kConsole) {
    TakeConsoleKeys(console.input.handle, keys);
    return;
  }
  std::string waiting;
  bool ended = true;  // no standard input at all counts as its end
  if (!console.streamKeys.Ended() && console.reader != nullptr) {
    ended = console.reader->Take(waiting);
  }
  console.streamKeys.Take(waiting, ended, keys);
}

bool BackendInputInteractive() {
  return Console().input.kind == StreamKind::kConsole;
}

// A port opened for synchronous I/O cannot be waited on for data, so a wait with a port ends
// after a short slice and the caller reads the port again; without one, the wait lasts until
// input comes or the time is up. Input that has ended leaves only the sleep.
void BackendWaitForInput(std::intptr_t portWaitable, int timeoutMs) {
  Win32Console& console = Console();
  DWORD slice = portWaitable == -1 ? INFINITE : kWaitSliceMs;
  if (timeoutMs >= 0 && static_cast<DWORD>(timeoutMs) < slice)
    slice = static_cast<DWORD>(timeoutMs);
  const bool inputEnded = console.input.kind == StreamKind::kNone || console.streamKeys.Ended();
  if (inputEnded) {
    if (slice != INFINITE) Sleep(slice);
    return;
  }
  if (console.input.kind == StreamKind::kConsole) {
    if (WaitForSingleObject(console.input.handle, slice) == WAIT_FAILED) Sleep(kWaitSliceMs);
  } else if (console.reader != nullptr) {
    if (!console.reader->Wait(slice)) Sleep(kWaitSliceMs);
  }
}

}  // namespace kestrani
