#include "app/locale_charset.h"

#include <optional>

#include "base/cp1252.h"

namespace kestrani {

namespace {

enum class Charset { kUtf8, kLatin1, kLatin9, kCp1252, kAscii, kUnknown };

// Upper-case letters and digits only: "ISO-8859-15" and "iso885915" become "ISO885915".
std::string Folded(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    if (c >= 'a' && c <= 'z') {
      folded.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      folded.push_back(c);
    }
  }
  return folded;
}

Charset CharsetNamed(std::string_view codeset) {
  const std::string name = Folded(codeset);
  if (name == "UTF8") return Charset::kUtf8;
  if (name == "ISO88591" || name == "LATIN1") return Charset::kLatin1;
  if (name == "ISO885915" || name == "LATIN9") return Charset::kLatin9;
  if (name == "CP1252" || name == "WINDOWS1252") return Charset::kCp1252;
  if (name == "ANSIX341968" || name == "ASCII" || name == "USASCII" || name.empty()) {
    return Charset::kAscii;
  }
  return Charset::kUnknown;
}

// The eight places where ISO-8859-15 differs from ISO-8859-1.
char32_t Latin9CodePoint(unsigned char byte) {
  switch (byte) {
    case 0xA4:
      return 0x20AC;  // euro sign
    case 0xA6:
      return 0x0160;
    case 0xA8:
      return 0x0161;
    case 0xB4:
      return 0x017D;
    case 0xB8:
      return 0x017E;
    case 0xBC:
      return 0x0152;
    case 0xBD:
      return 0x0153;
    case 0xBE:
      return 0x0178;
    default:
      return byte;
  }
}

char Cp1252OrQuestionMark(char32_t codePoint) {
  const std::optional<unsigned char> mapped = UnicodeToCp1252(codePoint);
  return mapped ? static_cast<char>(*mapped) : '?';
}

}  // namespace

std::string LocaleTextToCp1252(std::string_view text, std::string_view codeset) {
  const Charset charset = CharsetNamed(codeset);
  if (charset == Charset::kUtf8) return Utf8ToCp1252(text);
  if (charset == Charset::kCp1252 || charset == Charset::kAscii) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else if (charset == Charset::kLatin1) {
      out.push_back(Cp1252OrQuestionMark(byte));
    } else if (charset == Charset::kLatin9) {
      out.push_back(Cp1252OrQuestionMark(Latin9CodePoint(byte)));
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace kestrani
