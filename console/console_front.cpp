// The console operations, shared by every platform: the output buffer, the number texts and
// field widths, PENDINGKEY and the line read. The platform's part is behind console_backend.h.
#include <deque>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/console_backend.h"
#include "console/line_editor.h"
#include "console/number_text.h"
#include "console/output_buffer.h"

namespace {

OutputBuffer& Output() {
  static OutputBuffer buffer([](std::string_view bytes) { console_backend::Draw(bytes); });
  return buffer;
}

// The one-key store: KEYPRESSED fills it, the next key read empties it.
std::optional<Key> PENDINGKEY;

// Keys decoded from one read beyond the first, in order, for the reads that follow.
std::deque<Key>& DecodedKeys() {
  static std::deque<Key> keys;
  return keys;
}

// The next key, PENDINGKEY first; waits while none is there.
Key NextKey() {
  if (PENDINGKEY) {
    const Key key = *PENDINGKEY;
    PENDINGKEY.reset();
    return key;
  }
  std::deque<Key>& keys = DecodedKeys();
  for (;;) {
    if (keys.empty()) console_backend::TakeWaitingKeys(keys);
    if (!keys.empty()) break;
    console_backend::WaitForInput(-1, -1);
  }
  const Key key = keys.front();
  keys.pop_front();
  return key;
}

}  // namespace

void CONSOLEINIT() {
  console_backend::Open();
}

void WRITETEXT(std::string_view text, int width) {
  Output().Append(RightAligned(text, width));
}

void WRITEINT(std::int32_t value, int width) {
  WRITETEXT(SignedText(value), width);
}

void WRITEUINT(std::uint32_t value, int width) {
  WRITETEXT(UnsignedText(value), width);
}

void WRITECHAR(unsigned char byte, int width) {
  const char c = static_cast<char>(byte);
  WRITETEXT(std::string_view(&c, 1), width);
}

void ENDLINE() {
  Output().Append("\r\n");
  Output().Flush();
}

void ENDWRITE() {
  Output().Flush();
}

bool KEYPRESSED() {
  if (PENDINGKEY) return true;
  std::deque<Key>& keys = DecodedKeys();
  if (keys.empty()) console_backend::TakeWaitingKeys(keys);
  if (keys.empty()) return false;
  PENDINGKEY = keys.front();
  keys.pop_front();
  return true;
}

bool KeyTyped() {
  if (PENDINGKEY) return PENDINGKEY->kind != KeyKind::kEndOfInput;
  std::deque<Key>& keys = DecodedKeys();
  // Once the input has ended, its end stays at the front of the queue (taken only once, so the
  // queue does not grow while the wait polls).
  if (keys.empty()) console_backend::TakeWaitingKeys(keys);
  if (keys.empty() || keys.front().kind == KeyKind::kEndOfInput) return false;
  PENDINGKEY = keys.front();
  keys.pop_front();
  return true;
}

bool ConsoleInputInteractive() {
  return console_backend::InputInteractive();
}

void READLINE() {
  ENDWRITE();
  LineEditor line;
  for (;;) {
    const LineAction action = line.Apply(NextKey());
    switch (action.kind) {
      case LineActionKind::kNothing:
        break;
      case LineActionKind::kEcho:
        WRITECHAR(action.echo);
        ENDWRITE();
        break;
      case LineActionKind::kErase:
        console_backend::EraseBack();
        break;
      case LineActionKind::kEnd:
        ENDLINE();
        return;
    }
  }
}

void CONSOLEFINAL() {
  ENDWRITE();
  console_backend::Close();
}

void ConsoleReport(std::string_view line) {
  Output().Flush();
  console_backend::Report(line);
}

void ConsoleWaitInput(std::intptr_t portWaitable, int timeoutMs) {
  const std::deque<Key>& keys = DecodedKeys();
  const bool onlyTheEnd = keys.size() == 1 && keys.front().kind == KeyKind::kEndOfInput;
  if (PENDINGKEY || (!keys.empty() && !onlyTheEnd)) return;
  console_backend::WaitForInput(portWaitable, timeoutMs);
}
