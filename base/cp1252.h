// Windows-1252, the code page of the program's texts and of the bytes it sends.
//
// Bytes 0x00..0x7F and 0xA0..0xFF are the Unicode code points of the same value; 0x80..0x9F
// hold the typographic characters of Windows-1252, of which 0x81, 0x8D, 0x8F, 0x90 and 0x9D are
// undefined.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrani {

// The code point of a byte; nothing for the five undefined bytes.
std::optional<char32_t> Cp1252ToUnicode(unsigned char byte);

// The byte of a code point; nothing when Windows-1252 has no place for it.
std::optional<unsigned char> UnicodeToCp1252(char32_t codePoint);

// Converts a UTF-8 text to Windows-1252: a character with no place there becomes '?', and
// bytes that are not valid UTF-8 pass unchanged.
std::string Utf8ToCp1252(std::string_view utf8);

// The length of the UTF-8 sequence that a byte starts: 1 for ASCII, 2..4 for a lead byte, 0 for a
// byte that cannot start one (a continuation byte, 0xC0, 0xC1, 0xF5..0xFF).
std::size_t Utf8SequenceLength(unsigned char lead);

// Decodes the UTF-8 sequence at text[i] into codePoint and returns its length; 0 when it is not
// valid UTF-8 (cut short, overlong, a surrogate, past U+10FFFF).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& codePoint);

// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace kestrani
