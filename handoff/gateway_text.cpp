#include "handoff/gateway_text.h"

#include "base/cp1252.h"

namespace kestrani {

GatewayText GatewayTextOf(std::string_view cp1252) {
  GatewayText text;
  text.utf8.reserve(cp1252.size() * 3);
  for (const char c : cp1252) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\t' || byte < 0x20 || byte == 0x7F) {
      text.utf8.push_back(byte == '\t' ? ' ' : '?');
      ++text.changed;
      continue;
    }
    if (byte < 0x80) {
      text.utf8.push_back(c);
      continue;
    }
    const auto codePoint = Cp1252ToUnicode(byte);
    if (!codePoint) {
      text.utf8.push_back('?');
      ++text.changed;
      continue;
    }
    AppendUtf8(text.utf8, *codePoint);
  }
  return text;
}

}  // namespace kestrani
