// The line read's editing, key by key. Pure, no I/O: it says what to show, the caller shows it.
//
// - A character key is stored and echoed, while the line holds fewer than 254 characters;
//   further characters are neither stored nor echoed. Ctrl+Z (26) and Esc (27) do nothing.
// - Backspace removes the last character, and erases its cell from the screen if it took one
//   (byte 7 shows nothing, so there is nothing to erase); on an empty line it does nothing.
// - Enter ends the line (CR LF is echoed); so does the end of the input.
// - A key that types nothing does nothing.
// Character keys 8, 13 and 10 act as Backspace and Enter, so every stored byte but 7 is a cell.
#pragma once

#include <cstddef>
#include <string>

#include "console/key.h"

namespace kestrani {

enum class LineActionKind { kNothing, kEcho, kErase, kEnd };

struct LineAction {
  LineActionKind kind = LineActionKind::kNothing;
  unsigned char echo = 0;  // kEcho only

  bool operator==(const LineAction& other) const {
    return kind == other.kind && echo == other.echo;
  }
};

class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = 254;

  LineAction Apply(const Key& key);
  const std::string& Text() const { return text_; }

 private:
  LineAction Store(unsigned char character);
  LineAction RemoveLast();

  std::string text_;
};

}  // namespace kestrani
