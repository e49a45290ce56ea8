// Decodes the bytes a terminal sends for key presses into keys. Pure, no I/O.
//
// - CR or LF: Enter. 0x7F or 0x08: Backspace.
// - Any other byte below 0x80 except ESC: a character key with that byte (Ctrl+C is 3).
// - A UTF-8 sequence: one character key, the Windows-1252 byte of the character, '?' when it has
//   none there. A byte that is not valid UTF-8 is a character key with the byte unchanged (a
//   terminal in a Latin-1 locale).
// - An escape sequence is one key that types nothing: ESC [ parameters final byte (and the
//   console's ESC [ [ x), ESC O x. The key is counted as soon as the sequence is recognised, and
//   the rest of it is swallowed even when it arrives with the next read.
// - ESC followed by anything else is an Esc key, and the byte after it is decoded on its own
//   (Alt+x types x); a lone ESC at the end of what was waiting is an Esc key.
//
// Feed decodes one batch of bytes that were waiting together; a UTF-8 sequence cut at the end of
// a batch waits for the next one. EndOfInput hands out what is still held back.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "console/key.h"

namespace kestrani {

class KeyDecoder {
 public:
  void Feed(std::string_view waiting, std::deque<Key>& keys);
  void EndOfInput(std::deque<Key>& keys);

 private:
  enum class State { kGround, kEscape, kCsiFirst, kCsi, kOneMore, kUtf8 };

  void FeedByte(unsigned char byte, std::deque<Key>& keys);
  void FeedGround(unsigned char byte, std::deque<Key>& keys);
  void FeedUtf8(unsigned char byte, std::deque<Key>& keys);
  void FlushUtf8AsBytes(std::deque<Key>& keys);

  State state_ = State::kGround;
  std::string utf8_;            // the bytes of a UTF-8 sequence so far
  std::size_t utf8Length_ = 0;  // the length its lead byte announced
};

}  // namespace kestrani
