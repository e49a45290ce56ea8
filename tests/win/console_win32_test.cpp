// The console's Windows part: drawing into a screen buffer, console input events, the console
// modes it changes and puts back, and the stream behaviour on pipes.
//
// The screen and key tests need a console (under Wine: a terminal on standard input); without
// one they are skipped. Each test points the standard handles at its own buffer or pipe and
// opens and closes the console part around it.

#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/console_backend.h"
#include "console/key.h"

using namespace kestrani;

// Keys as the failure messages show them.
void PrintTo(const Key& key, std::ostream* out) {
  static const char* const kNames[] = {"character", "Enter", "Backspace", "no text", "end"};
  *out << kNames[static_cast<int>(key.kind)];
  if (key.kind == KeyKind::kCharacter) *out << ' ' << static_cast<int>(key.character);
}

namespace {

constexpr SHORT kWidth = 20;
constexpr SHORT kHeight = 5;
constexpr SHORT kTop = 10;  // the window does not start at the buffer's first row
constexpr WORD kColours = FOREGROUND_RED | FOREGROUND_INTENSITY | BACKGROUND_BLUE;

HANDLE OpenConsoleDevice(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

bool HaveConsole() {
  HANDLE input = OpenConsoleDevice("CONIN$");
  if (input == INVALID_HANDLE_VALUE) return false;
  CloseHandle(input);
  return true;
}

// Points a standard handle elsewhere for the life of the object.
class StandardHandleSwap {
 public:
  StandardHandleSwap(DWORD which, HANDLE handle) : which_(which), saved_(GetStdHandle(which)) {
    SetStdHandle(which_, handle);
  }
  StandardHandleSwap(const StandardHandleSwap&) = delete;
  StandardHandleSwap& operator=(const StandardHandleSwap&) = delete;
  ~StandardHandleSwap() { SetStdHandle(which_, saved_); }

 private:
  DWORD which_;
  HANDLE saved_;
};

// A screen buffer of its own with a 20 x 5 window at row 10, the cursor at the window's start
// and known colours, installed as standard output.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveConsole()) GTEST_SKIP() << "no console";
    buffer_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(buffer_, INVALID_HANDLE_VALUE);
    const SMALL_RECT window{0, kTop, kWidth - 1, kTop + kHeight - 1};
    ASSERT_TRUE(SetConsoleWindowInfo(buffer_, TRUE, &window));
    SetConsoleTextAttribute(buffer_, kColours);
    SetConsoleCursorPosition(buffer_, COORD{0, kTop});
    swap_ = std::make_unique<StandardHandleSwap>(STD_OUTPUT_HANDLE, buffer_);
    BackendOpen();
  }

  void TearDown() override {
    BackendClose();
    swap_.reset();
    if (buffer_ != INVALID_HANDLE_VALUE && buffer_ != nullptr) CloseHandle(buffer_);
  }

  // Row y of the window as the characters stand there, trailing blanks trimmed.
  std::wstring Row(int y) const {
    std::wstring row(kWidth, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(buffer_, row.data(), kWidth, COORD{0, SHORT(kTop + y)}, &read);
    row.erase(row.find_last_not_of(L' ') + 1);
    return row;
  }

  std::vector<std::wstring> Rows() const {
    std::vector<std::wstring> rows;
    rows.reserve(kHeight);
    for (int y = 0; y < kHeight; ++y) rows.push_back(Row(y));
    return rows;
  }

  COORD Cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(buffer_, &info);
    return COORD{info.dwCursorPosition.X, SHORT(info.dwCursorPosition.Y - kTop)};
  }

  WORD ColoursAt(int x, int y) const {
    WORD colours = 0;
    DWORD read = 0;
    ReadConsoleOutputAttribute(buffer_, &colours, 1, COORD{SHORT(x), SHORT(kTop + y)}, &read);
    return colours;
  }

  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  std::unique_ptr<StandardHandleSwap> swap_;
};

TEST_F(ScreenTest, ControlBytesMoveTheCursorAsTheDrawingModelSays) {
  struct Case {
    const char* bytes;
    std::vector<std::wstring> rows;
  };
  const Case cases[] = {
      {"P\aQ", {L"PQ"}},
      {"PQ\bR", {L"PR"}},
      {"PQ\rR", {L"RQ"}},
      {"PQ\nR", {L"PQ", L"  R"}},
      {"\bA", {L"A"}},  // back in the first column stays there
      {"A\tB\x1b"
       "C",
       {L"A\tB\x1b"
        L"C"}},  // tab and escape are one cell each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TearDown();
    SetUp();
    BackendDraw(c.bytes);
    std::vector<std::wstring> expected = c.rows;
    expected.resize(kHeight);
    EXPECT_EQ(Rows(), expected);
  }
}

TEST_F(ScreenTest, FullRowWrapsAtOnceAndTheCursorEndsWhereTheModelIs) {
  BackendDraw(std::string(kWidth, 'x') + "\r\nab");
  EXPECT_EQ(Row(0), std::wstring(kWidth, L'x'));
  EXPECT_EQ(Row(1), L"");
  EXPECT_EQ(Row(2), L"ab");
  const COORD cursor = Cursor();
  EXPECT_EQ(cursor.X, 2);
  EXPECT_EQ(cursor.Y, 2);
}

TEST_F(ScreenTest, BelowTheBottomTheAreaScrollsAndTheRowsAboveItStay) {
  const COORD above{0, kTop - 1};
  DWORD written = 0;
  WriteConsoleOutputCharacterA(buffer_, "above", 5, above, &written);
  BackendDraw("1\r\n2\r\n3\r\n4\r\n5\r\n6");
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"2", L"3", L"4", L"5", L"6"}));
  char kept[5];
  ReadConsoleOutputCharacterA(buffer_, kept, 5, above, &written);
  EXPECT_EQ(std::string(kept, 5), "above");
  EXPECT_EQ(ColoursAt(0, kHeight - 1), kColours);
  EXPECT_EQ(ColoursAt(kWidth - 1, kHeight - 1), kColours);  // the blank row brought in
}

TEST_F(ScreenTest, CellsTakeTheColoursInForceAtOpen) {
  SetConsoleTextAttribute(buffer_, FOREGROUND_GREEN);  // a later change is not followed
  BackendDraw("ab");
  EXPECT_EQ(ColoursAt(0, 0), kColours);
  EXPECT_EQ(ColoursAt(1, 0), kColours);
}

TEST_F(ScreenTest, HighBytesShowInTheAnsiCodePageAndTheOutputPageIsPutBack) {
  TearDown();
  const UINT before = GetConsoleOutputCP();
  const UINT other = GetACP() == 850 ? 437 : 850;
  ASSERT_TRUE(SetConsoleOutputCP(other));
  SetUp();
  BackendDraw("\x80\xe9\x19");
  EXPECT_EQ(GetConsoleOutputCP(), other);

  wchar_t expected[3];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80\xe9\x19", 3, expected, 3), 3);
  EXPECT_EQ(Row(0), std::wstring(expected, 3));
  BackendClose();
  EXPECT_EQ(GetConsoleOutputCP(), other);
  SetConsoleOutputCP(before);
}

TEST_F(ScreenTest, EraseBackBlanksTheCellBeforeTheCursor) {
  BackendDraw("abc");
  BackendEraseBack();
  EXPECT_EQ(Row(0), L"ab");
  EXPECT_EQ(Cursor().X, 2);
  BackendDraw("Z");
  EXPECT_EQ(Row(0), L"abZ");
}

// Console input: events written into the console's input queue.
class KeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveConsole()) GTEST_SKIP() << "no console";
    input_ = OpenConsoleDevice("CONIN$");
    ASSERT_NE(input_, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetConsoleMode(input_, &modeBefore_));
    swap_ = std::make_unique<StandardHandleSwap>(STD_INPUT_HANDLE, input_);
    FlushConsoleInputBuffer(input_);
    BackendOpen();
  }

  void TearDown() override {
    BackendClose();
    swap_.reset();
    if (input_ != INVALID_HANDLE_VALUE && input_ != nullptr) {
      FlushConsoleInputBuffer(input_);
      CloseHandle(input_);
    }
  }

  std::deque<Key> KeysOf(const std::vector<INPUT_RECORD>& events) {
    DWORD written = 0;
    WriteConsoleInputW(input_, events.data(), static_cast<DWORD>(events.size()), &written);
    EXPECT_EQ(written, events.size());
    std::deque<Key> keys;
    BackendTakeWaitingKeys(keys);
    DWORD left = 0;
    GetNumberOfConsoleInputEvents(input_, &left);
    EXPECT_EQ(left, 0u) << "every event looked at is gone";
    return keys;
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  DWORD modeBefore_ = 0;
  std::unique_ptr<StandardHandleSwap> swap_;
};

INPUT_RECORD KeyEvent(bool down, WORD virtualKey, wchar_t character, DWORD state = 0,
                      WORD repeats = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = repeats;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

// A press and its release.
std::vector<INPUT_RECORD> Stroke(WORD virtualKey, wchar_t character, DWORD state = 0) {
  return {KeyEvent(true, virtualKey, character, state),
          KeyEvent(false, virtualKey, character, state)};
}

std::vector<INPUT_RECORD> Join(std::initializer_list<std::vector<INPUT_RECORD>> parts) {
  std::vector<INPUT_RECORD> events;
  for (const auto& part : parts) events.insert(events.end(), part.begin(), part.end());
  return events;
}

Key Char(unsigned char c) {
  return {KeyKind::kCharacter, c};
}
const Key kEnter{KeyKind::kEnter, 0};
const Key kBackspace{KeyKind::kBackspace, 0};
const Key kNoText{KeyKind::kNoText, 0};
const Key kEndOfInput{KeyKind::kEndOfInput, 0};

INPUT_RECORD OtherEvent(WORD type) {
  INPUT_RECORD record{};
  record.EventType = type;
  return record;
}

TEST_F(KeyTest, EventsBecomeKeysAndTheRestIsDropped) {
  struct Case {
    const char* name;
    std::vector<INPUT_RECORD> events;
    std::deque<Key> keys;
  };
  const DWORD alt = LEFT_ALT_PRESSED;
  const Case cases[] = {
      {"letter", Stroke('A', L'a'), {Char('a')}},
      {"shifted letter",
       Join({{KeyEvent(true, VK_SHIFT, 0, SHIFT_PRESSED)},
             Stroke('A', L'A', SHIFT_PRESSED),
             {KeyEvent(false, VK_SHIFT, 0)}}),
       {Char('A')}},
      {"modifiers and locks alone",
       Join({Stroke(VK_SHIFT, 0, SHIFT_PRESSED), Stroke(VK_CONTROL, 0, LEFT_CTRL_PRESSED),
             Stroke(VK_MENU, 0, alt), Stroke(VK_CAPITAL, 0), Stroke(VK_NUMLOCK, 0),
             Stroke(VK_SCROLL, 0)}),
       {}},
      {"other events",
       {OtherEvent(FOCUS_EVENT), OtherEvent(MOUSE_EVENT), OtherEvent(WINDOW_BUFFER_SIZE_EVENT),
        OtherEvent(MENU_EVENT)},
       {}},
      {"enter, keypad enter",
       Join({Stroke(VK_RETURN, L'\r'), Stroke(VK_RETURN, L'\r', ENHANCED_KEY)}),
       {kEnter, kEnter}},
      {"backspace", Stroke(VK_BACK, L'\b'), {kBackspace}},
      {"keys that type nothing",
       Join({Stroke(VK_ESCAPE, 0x1b), Stroke(VK_UP, 0, ENHANCED_KEY), Stroke(VK_F1, 0)}),
       {kNoText, kNoText, kNoText}},
      {"ctrl+c is the key 3", Stroke('C', 3, LEFT_CTRL_PRESSED), {Char(3)}},
      {"ctrl+z", Stroke('Z', 26, LEFT_CTRL_PRESSED), {Char(26)}},
      {"alt+keypad composition counts at alt release",
       Join({{KeyEvent(true, VK_MENU, 0, alt)},
             Stroke(VK_NUMPAD2, 0, alt | NUMLOCK_ON),
             Stroke(VK_NUMPAD3, 0, alt | NUMLOCK_ON),
             Stroke(VK_NUMPAD3, 0, alt | NUMLOCK_ON),
             {KeyEvent(false, VK_MENU, L'\u00e9')}}),
       {Char(0xe9)}},
      {"alt+keypad without num lock",
       Join({{KeyEvent(true, VK_MENU, 0, alt)},
             Stroke(VK_END, 0, alt),
             Stroke(VK_NEXT, 0, alt),
             {KeyEvent(false, VK_MENU, L'\u00b3')}}),
       {Char(0xb3)}},
      {"alt+letter", Stroke('X', L'x', alt), {Char('x')}},
      // The ANSI code page here is 1252, Wine's for an English or the C locale.
      {"character of the ansi code page", Stroke(0, L'\u20ac'), {Char(0x80)}},
      {"character with no place there", Stroke(0, L'\u4e2d'), {Char('?')}},
      {"repeated press", {KeyEvent(true, 'K', L'k', 0, 3)}, {Char('k'), Char('k'), Char('k')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeysOf(c.events), c.keys);
  }
}

TEST_F(KeyTest, ProcessedInputIsOffWhileOpenAndTheModeComesBack) {
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(input_, &mode));
  EXPECT_EQ(mode & ENABLE_PROCESSED_INPUT, 0u);
  EXPECT_EQ(mode | ENABLE_PROCESSED_INPUT, modeBefore_ | ENABLE_PROCESSED_INPUT);
  BackendClose();
  ASSERT_TRUE(GetConsoleMode(input_, &mode));
  EXPECT_EQ(mode, modeBefore_);
}

TEST_F(KeyTest, WaitEndsWhenAnEventComesOrAfterASliceWithAPort) {
  const ULONGLONG start = GetTickCount64();
  BackendWaitForInput(12345, -1);  // a port: the wait gives the caller a turn soon
  EXPECT_LT(GetTickCount64() - start, 1000u);

  const INPUT_RECORD press = KeyEvent(true, 'A', L'a');
  DWORD written = 0;
  WriteConsoleInputW(input_, &press, 1, &written);
  BackendWaitForInput(-1, -1);  // returns, since an event waits
  std::deque<Key> keys;
  BackendTakeWaitingKeys(keys);
  EXPECT_EQ(keys, std::deque<Key>{Char('a')});
}

// Standard output and input as pipes.
class PipeTest : public ::testing::Test {
 protected:
  static void MakePipe(HANDLE& read, HANDLE& write) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    ASSERT_TRUE(CreatePipe(&read, &write, &security, 0));
  }

  static std::string ReadAll(HANDLE read) {
    std::string bytes;
    char chunk[256];
    DWORD count = 0;
    while (ReadFile(read, chunk, sizeof chunk, &count, nullptr) && count > 0) {
      bytes.append(chunk, count);
    }
    return bytes;
  }

  static void WriteBytes(HANDLE write, std::string_view bytes) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
  }

  // Waits for keys the way the line read does, for at most two seconds.
  static std::deque<Key> WaitForKeys(std::size_t count) {
    std::deque<Key> keys;
    const ULONGLONG end = GetTickCount64() + 2000;
    while (keys.size() < count && GetTickCount64() < end) {
      BackendTakeWaitingKeys(keys);
      if (keys.size() < count) BackendWaitForInput(1, -1);
    }
    return keys;
  }

  // The keys up to and with the end of the input, for at most two seconds.
  static std::deque<Key> KeysUntilEnd() {
    std::deque<Key> keys;
    const ULONGLONG end = GetTickCount64() + 2000;
    while ((keys.empty() || keys.back().kind != KeyKind::kEndOfInput) && GetTickCount64() < end) {
      BackendTakeWaitingKeys(keys);
      BackendWaitForInput(1, -1);
    }
    return keys;
  }
};

TEST_F(PipeTest, OutputIsTheBytesAsWritten) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  MakePipe(read, write);
  {
    StandardHandleSwap swap(STD_OUTPUT_HANDLE, write);
    BackendOpen();
    BackendDraw("MSG: a\x07\x19\xe9\r\n");
    BackendEraseBack();
    BackendClose();
  }
  CloseHandle(write);
  EXPECT_EQ(ReadAll(read), "MSG: a\x07\x19\xe9\r\n\b \b");
  CloseHandle(read);
}

TEST_F(PipeTest, ByteWaitingAndEndOfInputAreKeys) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  MakePipe(read, write);
  StandardHandleSwap swap(STD_INPUT_HANDLE, read);
  BackendOpen();
  std::deque<Key> keys;
  BackendTakeWaitingKeys(keys);
  EXPECT_TRUE(keys.empty()) << "nothing written yet";

  DWORD written = 0;
  WriteFile(write, "x\r\n", 3, &written, nullptr);
  keys = WaitForKeys(2);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], Char('x'));
  EXPECT_EQ(keys[1], kEnter);

  CloseHandle(write);
  keys = WaitForKeys(1);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back().kind, KeyKind::kEndOfInput);
  BackendWaitForInput(-1, -1);  // the input has ended: no wait at all
  BackendClose();
  CloseHandle(read);
}

// Opened again on the same input, the console goes on with the one reader it had: what was read
// ahead before a Close is not lost, nor the end of the input, and no second reader takes bytes
// away.
TEST_F(PipeTest, OpenedAgainOnTheSameInputNothingIsLost) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  MakePipe(read, write);
  StandardHandleSwap swap(STD_INPUT_HANDLE, read);
  BackendOpen();
  WriteBytes(write, "ab");
  BackendWaitForInput(-1, -1);  // read ahead, not taken yet
  BackendClose();
  BackendOpen();
  BackendClose();
  BackendOpen();
  WriteBytes(write, "cd");
  CloseHandle(write);
  Sleep(100);  // the reader has the bytes and the end, none of them taken yet
  BackendClose();
  BackendOpen();
  EXPECT_EQ(KeysUntilEnd(),
            (std::deque<Key>{Char('a'), Char('b'), Char('c'), Char('d'), kEndOfInput}));
  BackendClose();
  CloseHandle(read);
}

// Opened again on another input, the console reads only that one: the reader of the first input
// is stopped, and a byte that comes there later stays in its pipe.
TEST_F(PipeTest, OpenedAgainOnAnotherInputTheFirstIsNoLongerRead) {
  HANDLE firstRead = nullptr;
  HANDLE firstWrite = nullptr;
  MakePipe(firstRead, firstWrite);
  {
    StandardHandleSwap swap(STD_INPUT_HANDLE, firstRead);
    BackendOpen();
    BackendClose();
  }
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  MakePipe(read, write);
  StandardHandleSwap swap(STD_INPUT_HANDLE, read);
  BackendOpen();
  WriteBytes(firstWrite, "x");
  WriteBytes(write, "y");
  CloseHandle(write);
  EXPECT_EQ(KeysUntilEnd(), (std::deque<Key>{Char('y'), kEndOfInput}));
  BackendClose();

  DWORD waiting = 0;
  ASSERT_TRUE(PeekNamedPipe(firstRead, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 1u) << "the byte is still in the first pipe";
  CloseHandle(firstWrite);
  CloseHandle(firstRead);
  CloseHandle(read);
}

}  // namespace
