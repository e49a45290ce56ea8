#include "gateway/common/listing_text.h"

#include <ctime>
#include <optional>

#include "base/cp1252.h"

namespace kestrani {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, unsigned char byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

}  // namespace

std::string UtcTimeText(UnixMs ms) {
  // Whole seconds, rounded down also before 1970.
  auto seconds = static_cast<std::time_t>(ms / 1000);
  if (ms % 1000 < 0) --seconds;
  std::tm parts{};
  if (gmtime_r(&seconds, &parts) == nullptr) return "?";
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) return "?";
  return text;
}

std::string HexBytes(std::string_view bytes) {
  if (bytes.empty()) return "-";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) AppendHex(out, static_cast<unsigned char>(c));
  return out;
}

std::string ShownCp1252(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (const char c : cp1252) {
    const auto byte = static_cast<unsigned char>(c);
    const std::optional<char32_t> codePoint = Cp1252ToUnicode(byte);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F || !codePoint) {
      out += "\\x";
      AppendHex(out, byte);
    } else {
      AppendUtf8(out, *codePoint);
    }
  }
  return out;
}

}  // namespace kestrani
