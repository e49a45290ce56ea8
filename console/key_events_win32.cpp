#include "console/key_events_win32.h"

#include "console/code_page_win32.h"

namespace kestrani {

namespace {

constexpr DWORD kEventsPerRead = 64;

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

// A character outside the basic plane comes as a surrogate pair: its first half is dropped and
// its second half counts, as a character the ANSI code page has no place for ('?').
std::optional<Key> CharacterKey(WCHAR character) {
  if (character >= 0xD800 && character <= 0xDBFF) return std::nullopt;
  return Key{KeyKind::kCharacter, AnsiByte(character)};
}

}  // namespace

std::optional<Key> KeyOfEvent(const INPUT_RECORD& record) {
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

void TakeConsoleKeys(HANDLE input, std::deque<Key>& keys) {
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting == 0) return;
    INPUT_RECORD records[kEventsPerRead];
    DWORD read = 0;
    if (!ReadConsoleInputW(input, records, kEventsPerRead, &read) || read == 0) return;
    for (DWORD i = 0; i < read; ++i) {
      const std::optional<Key> key = KeyOfEvent(records[i]);
      if (!key) continue;
      const WORD repeats = records[i].Event.KeyEvent.wRepeatCount;
      const int times = repeats == 0 ? 1 : repeats;
      for (int n = 0; n < times; ++n) keys.push_back(*key);
    }
  }
}

}  // namespace kestrani
