/*
 * Converts command-line UTF-8 to one byte per character, and masks bytes the lines must not carry
 * with '?'.
 */
#include "panel/latin1_text.h"

#include <cstdint>

namespace kestrani::panel {

namespace {

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead one.
int SequenceLength(unsigned char lead) {
  // Continuation bytes, 0xC0, 0xC1 and 0xF5 and up give 0.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

char Shown(std::uint32_t code) {
  if (code > 0xFF) return '?';
  return static_cast<char>(static_cast<unsigned char>(code));
}

}  // namespace

std::string Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const int length = SequenceLength(lead);
    // A bad or truncated lead yields one '?', and the scan resumes at the very next byte.
    if (length == 0 || at + static_cast<std::size_t>(length) > utf8.size()) {
      out += '?';
      ++at;
      continue;
    }
    // 0x7F >> length keeps the lead's payload bits. For "é" (C3 A9), 0xC3 & 0x1F = 3, and (3 << 6)
    // | 0x29 = 0xE9.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    bool formed = true;
    for (int i = 1; i < length && formed; ++i) {
      const auto next = static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(i)]);
      formed = IsContinuation(next);
      code = (code << 6) | (next & 0x3F);
    }
    if (!formed) {
      out += '?';
      ++at;
      continue;
    }
    out += Shown(code);
    at += static_cast<std::size_t>(length);
  }
  return out;
}

std::string WithoutControls(std::string_view latin1) {
  std::string out(latin1);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

std::string ToSevenBit(std::string_view latin1) {
  std::string out(latin1);
  for (char& c : out) {
    // Read as unsigned, so 0x7F and every Latin-1 byte above it become '?'.
    if (static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  return out;
}

}  // namespace kestrani::panel
