/*
 * Shows a frame as lines: its bytes in hex, then either the address and the escaped, quoted
 * message, or the reason it is malformed.
 */
#include "sim/frame_report.h"

namespace kestrani {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& text, unsigned char byte) {
  // Writes the high nibble first, so 0x8A gives '8' then 'a'.
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 0x0F];
}

}  // namespace

std::string HexBytes(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // A blank goes before every byte but the first, so no blank trails.
    if (!text.empty()) text += ' ';
    AppendHex(text, static_cast<unsigned char>(c));
  }
  return text;
}

std::string QuotedBytes(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Quote and backslash are printable but escaped, so the closing quote is the only unescaped
    // quote in the text.
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte <= 0x7E) {
      text += c;
    } else {
      // For example, 0x18 becomes \x18 and 0x8A becomes \x8a.
      text += "\\x";
      AppendHex(text, byte);
    }
  }
  return text + "\"";
}

std::vector<std::string> FrameReport(std::string_view frame, const FrameVerdict& verdict) {
  std::vector<std::string> lines{"frame: " + HexBytes(frame)};
  if (verdict.wellFormed) {
    lines.push_back("address: " + verdict.address);
    lines.push_back("message: " + QuotedBytes(verdict.message));
  } else {
    lines.push_back("malformed: " + verdict.problem);
  }
  return lines;
}

}  // namespace kestrani
