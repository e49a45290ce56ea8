// One key press as the console's line read and key poll see it.
//
// kCharacter carries a Windows-1252 byte (Ctrl+C is 3, Ctrl+Z is 26); kEnter and kBackspace are
// the two editing keys; kNoText is a key that types nothing (Esc, a cursor or function key);
// kEndOfInput stands for the end of the standard input, which ends a line read and counts as a
// key press.
#pragma once

namespace kestrani {

enum class KeyKind { kCharacter, kEnter, kBackspace, kNoText, kEndOfInput };

struct Key {
  KeyKind kind = KeyKind::kNoText;
  unsigned char character = 0;  // kCharacter only

  bool operator==(const Key& other) const {
    return kind == other.kind && character == other.character;
  }
};

}  // namespace kestrani
