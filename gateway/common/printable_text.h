// Text made safe to show on a terminal or in the log. Pure.
//
// IsControlByte: 0x00..0x1F and 0x7F (DEL), the bytes that break a line or act on a terminal;
// every output of the gateway that shows a text from outside decides by it.
// MaskControlBytes: the text with every control byte written as '?', other bytes as they are
// (the log, the administrator's commands).
// PrintableAscii: the text with every byte beyond printable ASCII (a control byte, a byte of
// UTF-8) written as '?' (a key of the config file, an argument, in a message).
#pragma once

#include <string>
#include <string_view>

namespace kestrani {

constexpr bool IsControlByte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

std::string MaskControlBytes(std::string_view text);
std::string PrintableAscii(std::string_view text);

}  // namespace kestrani
