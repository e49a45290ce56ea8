/*
 * Turns integers into decimal text, lowest digit first and then reversed, and pads a text on the
 * left with blanks up to a width.
 */
#include "console/number_text.h"

namespace kestrani {

std::string UnsignedText(std::uint32_t value) {
  // Ten places hold the longest uint32 value, 4294967295.
  char digits[10];
  int count = 0;
  do {
    // For 305 this stores '5', '0', '3', which the loop below reads back as "305"; the do-while
    // gives 0 its one digit.
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::string text;
  while (count > 0) text.push_back(digits[--count]);
  return text;
}

std::string SignedText(std::int32_t value) {
  if (value >= 0) return UnsignedText(static_cast<std::uint32_t>(value));
  // The magnitude in unsigned arithmetic, so that -2147483648 has one too.
  const std::uint32_t magnitude = 0u - static_cast<std::uint32_t>(value);
  return "-" + UnsignedText(magnitude);
}

std::string RightAligned(std::string_view text, int width) {
  std::string out;
  if (width > 0 && static_cast<std::size_t>(width) > text.size()) {
    out.assign(static_cast<std::size_t>(width) - text.size(), ' ');
  }
  out.append(text);
  return out;
}

}  // namespace kestrani
