// The console's platform part on Windows.
//
// Output to a console is drawn into its screen buffer: the drawing model places every byte in the
// part of the window that was visible at Open, and its effects become console calls (characters
// written at their cells in the colours in force at Open, the area scrolled, the cursor set). The
// output code page is switched to the ANSI code page for each draw and back after it, so bytes
// 128 to 255 show as characters of the command line's code page. Output to anything else is the
// bytes as written.
//
// Input from a console is its input events: key releases and other events are dropped, and so
// are presses of the modifier and lock keys alone; a character composed with Alt and the keypad
// digits counts when Alt is released. Processed input is switched off, so Ctrl+C is the key 3.
// Input from anything else is read on a thread of its own and decoded as bytes; a byte waiting
// or its end is a key press.
//
// Open saves the input mode and the output code page; Close, an exit handler and the console
// control handler put them back. The control handler then declines the event, which leaves it
// to the system's default handling.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/console_backend.h"
#include "console/drawing_model.h"
#include "console/key_stream.h"

namespace {

constexpr DWORD kWaitSliceMs = 10;  // longest wait before the answer wait looks at its port
constexpr DWORD kMostStreamBytes = 4096;

enum class StreamKind { kConsole, kStream, kNone };  // kStream: a pipe, a file or a device

// The console or stream behind a standard handle.
struct StandardStream {
  HANDLE handle = nullptr;
  StreamKind kind = StreamKind::kNone;
};

class StreamReader;

// The screen buffer the drawing model is carried out on.
struct ScreenArea {
  SMALL_RECT window{};
  WORD attributes = 0;
  DrawingModel model{1, 1};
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

// What Close and the control handler put back; written before the handler is registered and
// only read by it.
struct SavedConsoleState {
  std::atomic<HANDLE> input{nullptr};
  std::atomic<bool> inputModeSaved{false};
  std::atomic<DWORD> inputMode{0};
  std::atomic<UINT> outputPage{0};
};

SavedConsoleState& Saved() {
  static SavedConsoleState saved;
  return saved;
}

void RestoreConsoleState() {
  SavedConsoleState& saved = Saved();
  if (saved.inputModeSaved.exchange(false)) SetConsoleMode(saved.input.load(), saved.inputMode);
  const UINT page = saved.outputPage.exchange(0);
  if (page != 0) SetConsoleOutputCP(page);
}

BOOL WINAPI DeclineControlEvent(DWORD /*event*/) {
  RestoreConsoleState();
  return FALSE;  // not handled: the system's default handling follows
}

void RestoreAtExit() {
  RestoreConsoleState();
}

StandardStream Classify(DWORD which) {
  StandardStream stream;
  stream.handle = GetStdHandle(which);
  if (stream.handle == nullptr || stream.handle == INVALID_HANDLE_VALUE) return stream;
  DWORD mode = 0;
  stream.kind = GetConsoleMode(stream.handle, &mode) ? StreamKind::kConsole : StreamKind::kStream;
  return stream;
}

std::optional<ScreenArea> ReadScreenArea(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return std::nullopt;
  ScreenArea area;
  area.window = info.srWindow;
  area.attributes = info.wAttributes;
  area.model = DrawingModel(
      info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1,
      info.dwCursorPosition.X - info.srWindow.Left, info.dwCursorPosition.Y - info.srWindow.Top);
  return area;
}

void SwitchOffProcessedInput(HANDLE input) {
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return;
  SavedConsoleState& saved = Saved();
  saved.input = input;
  saved.inputMode = mode;
  saved.inputModeSaved = true;
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
}

// ---- Output -------------------------------------------------------------------------------

void WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(bytes.size());
    if (!WriteFile(handle, bytes.data(), count, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

// Carries the drawing model's effects out on the screen buffer. Cells that follow each other on
// a row are written with one call.
class ScreenPainter {
 public:
  ScreenPainter(HANDLE output, ScreenArea& area) : output_(output), area_(area) {}
  ScreenPainter(const ScreenPainter&) = delete;
  ScreenPainter& operator=(const ScreenPainter&) = delete;
  ~ScreenPainter() {
    FlushCells();
    const DrawingModel& model = area_.model;
    SetConsoleCursorPosition(output_, At(model.CursorX(), model.CursorY()));
  }

  void Apply(const DrawEffects& effects) {
    for (const DrawEffect& effect : effects) Apply(effect);
  }

 private:
  void Apply(const DrawEffect& effect) {
    switch (effect.kind) {
      case DrawKind::kCell:
        AddCell(effect.x, effect.y, effect.byte);
        break;
      case DrawKind::kBlank:
        AddCell(effect.x, effect.y, ' ');
        break;
      case DrawKind::kScroll:
        FlushCells();
        ScrollUp();
        break;
      case DrawKind::kBack:
      case DrawKind::kDown:
      case DrawKind::kLineStart:
      case DrawKind::kWrap:
      case DrawKind::kUpToRowEnd:
        break;  // the model keeps the cursor; it is set once the draw is done
    }
  }

  void AddCell(int x, int y, unsigned char byte) {
    if (!cells_.empty() && (y != runY_ || x != runX_ + static_cast<int>(cells_.size()))) {
      FlushCells();
    }
    if (cells_.empty()) {
      runX_ = x;
      runY_ = y;
    }
    cells_.push_back(static_cast<char>(byte));
  }

  void FlushCells() {
    if (cells_.empty()) return;
    const auto count = static_cast<DWORD>(cells_.size());
    const COORD start = At(runX_, runY_);
    DWORD done = 0;
    WriteConsoleOutputCharacterA(output_, cells_.data(), count, start, &done);
    FillConsoleOutputAttribute(output_, area_.attributes, count, start, &done);
    cells_.clear();
  }

  // The area moves up one row: its top row is dropped and a blank row comes in at the bottom.
  void ScrollUp() {
    const SMALL_RECT& window = area_.window;
    CHAR_INFO fill{};
    fill.Char.AsciiChar = ' ';
    fill.Attributes = area_.attributes;
    const COORD destination{window.Left, static_cast<SHORT>(window.Top - 1)};
    ScrollConsoleScreenBufferA(output_, &window, &window, destination, &fill);
  }

  COORD At(int x, int y) const {
    return COORD{static_cast<SHORT>(area_.window.Left + x),
                 static_cast<SHORT>(area_.window.Top + y)};
  }

  HANDLE output_;
  ScreenArea& area_;
  std::string cells_;
  int runX_ = 0;
  int runY_ = 0;
};

// Runs a draw with the console output code page switched to the ANSI code page.
class AnsiOutputPage {
 public:
  explicit AnsiOutputPage(UINT saved) : saved_(saved) {
    switched_ = saved_ != 0 && saved_ != GetACP() && SetConsoleOutputCP(GetACP());
  }
  AnsiOutputPage(const AnsiOutputPage&) = delete;
  AnsiOutputPage& operator=(const AnsiOutputPage&) = delete;
  ~AnsiOutputPage() {
    if (switched_) SetConsoleOutputCP(saved_);
  }

 private:
  UINT saved_;
  bool switched_ = false;
};

// ---- Console input events -----------------------------------------------------------------

bool IsModifierOrLock(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// A keypad key that, with Alt held, types a digit of a composed character code: the digits with
// Num Lock on, the keys on the same places with it off (they are not "enhanced").
bool IsKeypadDigit(const KEY_EVENT_RECORD& key) {
  if (key.wVirtualKeyCode >= VK_NUMPAD0 && key.wVirtualKeyCode <= VK_NUMPAD9) return true;
  if (key.dwControlKeyState & ENHANCED_KEY) return false;
  switch (key.wVirtualKeyCode) {
    case VK_INSERT:
    case VK_END:
    case VK_DOWN:
    case VK_NEXT:
    case VK_LEFT:
    case VK_CLEAR:
    case VK_RIGHT:
    case VK_HOME:
    case VK_UP:
    case VK_PRIOR:
      return true;
    default:
      return false;
  }
}

bool AltHeld(const KEY_EVENT_RECORD& key) {
  return (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
}

bool CtrlHeld(const KEY_EVENT_RECORD& key) {
  return (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
}

// The byte of a typed character in the ANSI code page; '?' when it has none there.
unsigned char AnsiByte(WCHAR character) {
  char bytes[4];
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &character, 1, bytes,
                                         sizeof bytes, nullptr, &usedDefault);
  if (length != 1 || usedDefault) return '?';
  return static_cast<unsigned char>(bytes[0]);
}

// A character outside the basic plane comes as a surrogate pair: its first half is dropped and
// its second half counts, as a character the ANSI code page has no place for ('?').
std::optional<Key> CharacterKey(WCHAR character) {
  if (character >= 0xD800 && character <= 0xDBFF) return std::nullopt;
  return Key{KeyKind::kCharacter, AnsiByte(character)};
}

// The key one console event stands for; nothing for the events that are dropped.
std::optional<Key> KeyOf(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return std::nullopt;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  const WCHAR character = key.uChar.UnicodeChar;
  if (!key.bKeyDown) {
    // The release of Alt after a keypad composition carries the composed character.
    if (key.wVirtualKeyCode == VK_MENU && character != 0) return CharacterKey(character);
    return std::nullopt;
  }
  if (IsModifierOrLock(key.wVirtualKeyCode)) return std::nullopt;
  if (AltHeld(key) && !CtrlHeld(key) && IsKeypadDigit(key)) return std::nullopt;
  if (key.wVirtualKeyCode == VK_RETURN) return Key{KeyKind::kEnter, 0};
  if (key.wVirtualKeyCode == VK_BACK) return Key{KeyKind::kBackspace, 0};
  if (key.wVirtualKeyCode == VK_ESCAPE || character == 0) return Key{KeyKind::kNoText, 0};
  return CharacterKey(character);
}

void TakeConsoleEvents(HANDLE input, std::deque<Key>& keys) {
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD read = 0;
    if (!ReadConsoleInputW(input, records, 64, &read) || read == 0) return;
    for (DWORD i = 0; i < read; ++i) {
      const std::optional<Key> key = KeyOf(records[i]);
      if (!key) continue;
      const WORD repeats = records[i].Event.KeyEvent.wRepeatCount;
      for (WORD n = 0; n < (repeats == 0 ? 1 : repeats); ++n) keys.push_back(*key);
    }
  }
}

// ---- Input that is not a console ----------------------------------------------------------

// Reads a pipe or a file on a thread of its own and keeps what came until the console takes it.
// A pipe cannot be asked, on every system this runs on, whether bytes wait without reading them
// (Wine refuses PeekNamedPipe on the pipes of its host), so a thread blocks in the read instead
// and tells through an event when bytes or the end are there. It holds at most a few kilobytes
// ahead and then waits for room. The reader is never destroyed: its thread may still be blocked
// in a read when the process ends.
class StreamReader {
 public:
  // A reader for the handle, its thread started; the end of the input at once when the thread
  // cannot start.
  static StreamReader* Start(HANDLE input) {
    auto* reader = new StreamReader(input);
    HANDLE thread = reader->ready_ ? CreateThread(nullptr, 0, Run, reader, 0, nullptr) : nullptr;
    if (thread == nullptr) {
      reader->ended_ = true;
    } else {
      CloseHandle(thread);
    }
    return reader;
  }

  // Moves the bytes that came into bytes; true once the input has ended and all was taken.
  bool Take(std::string& bytes) {
    AcquireSRWLockExclusive(&lock_);
    bytes.swap(waiting_);
    waiting_.clear();
    const bool ended = ended_;
    if (!ended) ResetEvent(ready_);
    ReleaseSRWLockExclusive(&lock_);
    WakeConditionVariable(&roomFreed_);
    return ended;
  }

  // Waits until bytes or the end are there, at most the given time.
  void Wait(DWORD milliseconds) {
    if (ready_ == nullptr || WaitForSingleObject(ready_, milliseconds) == WAIT_FAILED) {
      Sleep(kWaitSliceMs);
    }
  }

 private:
  explicit StreamReader(HANDLE input)
      : input_(input), ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

  static DWORD WINAPI Run(void* self) {
    static_cast<StreamReader*>(self)->ReadUntilEnd();
    return 0;
  }

  void ReadUntilEnd() {
    char chunk[kMostStreamBytes];
    for (;;) {
      DWORD count = 0;
      const BOOL ok = ReadFile(input_, chunk, sizeof chunk, &count, nullptr);
      AcquireSRWLockExclusive(&lock_);
      if (!ok || count == 0) {
        ended_ = true;  // the writer closed its end, the file ended, or the read failed
        SetEvent(ready_);
        ReleaseSRWLockExclusive(&lock_);
        return;
      }
      waiting_.append(chunk, count);
      SetEvent(ready_);
      while (waiting_.size() >= kMostStreamBytes) {
        SleepConditionVariableSRW(&roomFreed_, &lock_, INFINITE, 0);
      }
      ReleaseSRWLockExclusive(&lock_);
    }
  }

  HANDLE input_;
  HANDLE ready_;  // set while bytes or the end wait to be taken
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE roomFreed_ = CONDITION_VARIABLE_INIT;
  std::string waiting_;
  bool ended_ = false;
};

}  // namespace

namespace console_backend {

void Open() {
  Win32Console& console = Console();
  if (console.opened) return;
  console = Win32Console{};
  console.opened = true;
  console.output = Classify(STD_OUTPUT_HANDLE);
  console.input = Classify(STD_INPUT_HANDLE);
  if (console.input.kind == StreamKind::kStream) {
    console.reader = StreamReader::Start(console.input.handle);
  }

  if (console.output.kind == StreamKind::kConsole) {
    console.savedOutputPage = GetConsoleOutputCP();
    console.screen = ReadScreenArea(console.output.handle);
    Saved().outputPage = console.savedOutputPage;
  }
  if (console.input.kind == StreamKind::kConsole) SwitchOffProcessedInput(console.input.handle);

  static const bool registered = [] {
    SetConsoleCtrlHandler(DeclineControlEvent, TRUE);
    std::atexit(RestoreAtExit);
    return true;
  }();
  (void)registered;
}

void Close() {
  RestoreConsoleState();
  Console().opened = false;
}

void Draw(std::string_view bytes) {
  Win32Console& console = Console();
  if (!console.screen) {
    if (console.output.kind != StreamKind::kNone) WriteAll(console.output.handle, bytes);
    return;
  }
  const AnsiOutputPage page(console.savedOutputPage);
  ScreenPainter painter(console.output.handle, *console.screen);
  DrawingModel& model = console.screen->model;
  for (const char c : bytes) painter.Apply(model.Feed(static_cast<unsigned char>(c)));
}

// A line for standard error: through the drawing model when standard error is the console that
// output is drawn on, so that the model keeps the cursor; else written as it is, with CR LF.
void Report(std::string_view line) {
  Win32Console& console = Console();
  const StandardStream errors = Classify(STD_ERROR_HANDLE);
  const std::string text = std::string(line) + "\r\n";
  if (errors.kind == StreamKind::kConsole && console.screen) {
    Draw(console.screen->model.CursorX() != 0 ? "\r\n" + text : text);
  } else if (errors.kind != StreamKind::kNone) {
    WriteAll(errors.handle, text);
  }
}

void EraseBack() {
  Win32Console& console = Console();
  if (!console.screen) {
    if (console.output.kind != StreamKind::kNone) WriteAll(console.output.handle, "\b \b");
    return;
  }
  ScreenPainter painter(console.output.handle, *console.screen);
  painter.Apply(console.screen->model.EraseBack());
}

void TakeWaitingKeys(std::deque<Key>& keys) {
  Win32Console& console = Console();
  if (console.input.kind == StreamKind::kConsole) {
    TakeConsoleEvents(console.input.handle, keys);
    return;
  }
  std::string waiting;
  bool ended = true;  // no standard input at all counts as its end
  if (!console.streamKeys.Ended() && console.reader != nullptr) {
    ended = console.reader->Take(waiting);
  }
  console.streamKeys.Take(waiting, ended, keys);
}

// A port opened for synchronous I/O cannot be waited on for data, so a wait with a port ends
// after a short slice and the caller reads the port again; without one, the wait lasts until
// input comes.
void WaitForInput(std::intptr_t portWaitable) {
  Win32Console& console = Console();
  if (console.input.kind == StreamKind::kNone || console.streamKeys.Ended()) return;
  const DWORD slice = portWaitable == -1 ? INFINITE : kWaitSliceMs;
  if (console.input.kind == StreamKind::kConsole) {
    if (WaitForSingleObject(console.input.handle, slice) == WAIT_FAILED) Sleep(kWaitSliceMs);
  } else if (console.reader != nullptr) {
    console.reader->Wait(slice);
  }
}

}  // namespace console_backend
