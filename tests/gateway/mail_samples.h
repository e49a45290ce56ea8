// What the mail room's tests share: a mail written with LF line ends, given with CR LF as SMTP
// carries it.
#pragma once

#include <string>

namespace kestrani {

inline std::string Crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace kestrani
