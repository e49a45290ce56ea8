/*
 * Turns keys into actions on the stored text: characters are stored and echoed up to kMaxLength,
 * Backspace removes the last one, and Enter or the end of input finishes the line.
 */
#include "console/line_editor.h"

#include "console/drawing_model.h"

namespace kestrani {

namespace {

constexpr unsigned char kCtrlZ = 26;
constexpr unsigned char kEsc = 27;

}  // namespace

LineAction LineEditor::Apply(const Key& key) {
  switch (key.kind) {
    case KeyKind::kCharacter:
      if (key.character == '\r' || key.character == '\n') return {LineActionKind::kEnd};
      if (key.character == '\b') return RemoveLast();
      if (key.character == kCtrlZ || key.character == kEsc) return {};
      return Store(key.character);
    case KeyKind::kBackspace:
      return RemoveLast();
    case KeyKind::kEnter:
    case KeyKind::kEndOfInput:
      return {LineActionKind::kEnd};
    case KeyKind::kNoText:
      return {};
  }
  return {};
}

LineAction LineEditor::Store(unsigned char character) {
  // At the limit the key is dropped silently, neither stored nor echoed.
  if (text_.size() >= kMaxLength) return {};
  text_.push_back(static_cast<char>(character));
  return {LineActionKind::kEcho, character};
}

LineAction LineEditor::RemoveLast() {
  if (text_.empty()) return {};
  const auto last = static_cast<unsigned char>(text_.back());
  text_.pop_back();
  // A stored byte that drew no cell, such as 7, is removed without an erase, so the screen does
  // not lose a cell it never gained.
  if (!OccupiesCell(last)) return {};
  return {LineActionKind::kErase};
}

}  // namespace kestrani
