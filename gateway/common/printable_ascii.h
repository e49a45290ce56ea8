// A text from outside (a key of the config file, an argument) as it may stand in a message for a
// terminal or the log: every byte beyond printable ASCII (a control byte, a byte of UTF-8) is
// '?'. Pure.
#pragma once

#include <string>
#include <string_view>

namespace kestrani {

inline std::string PrintableAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c < ' ' || c > '~') c = '?';
  }
  return out;
}

}  // namespace kestrani
