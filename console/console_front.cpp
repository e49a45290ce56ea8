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

// The one-key store: KEYPRESSED fills it, the next key read empties it.
namespace {
std::optional<kestrani::Key> PENDINGKEY;
}  // namespace

namespace kestrani {
namespace {

OutputBuffer& Output() {
  static OutputBuffer buffer([](std::string_view bytes) { BackendDraw(bytes); });
  return buffer;
}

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
    if (keys.empty()) BackendTakeWaitingKeys(keys);
    if (!keys.empty()) break;
    BackendWaitForInput(-1, kNoTimeLimit);  // no port: only a key ends it
  }
  const Key key = keys.front();
  keys.pop_front();
  return key;
}

}  // namespace

bool KeyTyped() {
  if (PENDINGKEY) return PENDINGKEY->kind != KeyKind::kEndOfInput;
  std::deque<Key>& keys = DecodedKeys();
  // Once the input has ended, its end stays at the front of the queue (taken only once, so the
  // queue does not grow while the wait polls).
  if (keys.empty()) BackendTakeWaitingKeys(keys);
  if (keys.empty() || keys.front().kind == KeyKind::kEndOfInput) return false;
  PENDINGKEY = keys.front();
  keys.pop_front();
  return true;
}

bool ConsoleInputInteractive() {
  return BackendInputInteractive();
}

void ConsoleReport(std::string_view line) {
  Output().Flush();
  BackendReport(line);
}

void ConsoleWaitInput(std::intptr_t portWaitable, int timeoutMs) {
  const std::deque<Key>& keys = DecodedKeys();
  const bool onlyTheEnd = keys.size() == 1 && keys.front().kind == KeyKind::kEndOfInput;
  if (PENDINGKEY || (!keys.empty() && !onlyTheEnd)) return;
  BackendWaitForInput(portWaitable, timeoutMs);
}

}  // namespace kestrani

using kestrani::Key;
using kestrani::LineAction;
using kestrani::LineActionKind;
using kestrani::LineEditor;

void CONSOLEINIT() {
  kestrani::BackendOpen();
}

void WRITETEXT(std::string_view text, int width) {
  kestrani::Output().Append(kestrani::RightAligned(text, width));
}

void WRITEINT(std::int32_t value, int width) {
  WRITETEXT(kestrani::SignedText(value), width);
}

void WRITEUINT(std::uint32_t value, int width) {
  WRITETEXT(kestrani::UnsignedText(value), width);
}

void WRITECHAR(unsigned char byte, int width) {
  const char c = static_cast<char>(byte);
  WRITETEXT(std::string_view(&c, 1), width);
}

void ENDLINE() {
  kestrani::Output().Append("\r\n");
  kestrani::Output().Flush();
}

void ENDWRITE() {
  kestrani::Output().Flush();
}

bool KEYPRESSED() {
  if (PENDINGKEY) return true;
  std::deque<Key>& keys = kestrani::DecodedKeys();
  if (keys.empty()) kestrani::BackendTakeWaitingKeys(keys);
  if (keys.empty()) return false;
  PENDINGKEY = keys.front();
  keys.pop_front();
  return true;
}

void READLINE() {
  ENDWRITE();
  LineEditor line;
  for (;;) {
    const LineAction action = line.Apply(kestrani::NextKey());
    switch (action.kind) {
      case LineActionKind::kNothing:
        break;
      case LineActionKind::kEcho:
        WRITECHAR(action.echo);
        ENDWRITE();
        break;
      case LineActionKind::kErase:
        kestrani::BackendEraseBack();
        break;
      case LineActionKind::kEnd:
        ENDLINE();
        return;
    }
  }
}

void CONSOLEFINAL() {
  ENDWRITE();
  kestrani::BackendClose();
}
