#include "gateway/common/listing_text.h"

#include <ctime>
#include <optional>

#include "base/cp1252.h"
#include "gateway/common/hex_bytes.h"
#include "gateway/common/printable_text.h"

namespace kestrani {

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
  return bytes.empty() ? "-" : HexPairs(bytes);
}

std::string ShownCp1252(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (const char c : cp1252) {
    const auto byte = static_cast<unsigned char>(c);
    const std::optional<char32_t> codePoint = Cp1252ToUnicode(byte);
    if (byte == '\\') {
      out += "\\\\";
    } else if (IsControlByte(byte) || !codePoint) {
      out += "\\x";
      out += HexPairs(std::string_view(&c, 1));
    } else {
      AppendUtf8(out, *codePoint);
    }
  }
  return out;
}

}  // namespace kestrani
