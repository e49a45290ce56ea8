#include "base/integer_text.h"

#include <cstddef>

#include "base/hex_digit.h"

namespace kestrani {

namespace {

// Reads the radix prefix at text[i]; returns the base and moves i past it.
int TakeRadixPrefix(std::string_view text, std::size_t& i) {
  if (i >= text.size()) return 10;
  switch (text[i]) {
    case '$':
    case 'x':
    case 'X':
      ++i;
      return 16;
    case '%':
      ++i;
      return 2;
    case '&':
      ++i;
      return 8;
    case '0':
      if (i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        return 16;
      }
      return 10;
    default:
      return 10;
  }
}

IntegerText Failure(std::size_t zeroBasedPosition) {
  return IntegerText{0, static_cast<std::int16_t>(zeroBasedPosition + 1)};
}

}  // namespace

IntegerText ParseIntegerText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const int base = TakeRadixPrefix(text, i);
  if (i >= text.size()) return Failure(text.size());

  while (i < text.size() && text[i] == '0') ++i;

  const std::uint64_t limit =
      base == 10 ? (negative ? 2147483648ULL : 2147483647ULL) : 4294967295ULL;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0 || digit >= base) return Failure(i);
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return Failure(i);
  }

  // Two's complement throughout: base 10 stays within the limits above, the other bases wrap.
  auto bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0U - bits;
  return IntegerText{static_cast<std::int32_t>(bits), 0};
}

}  // namespace kestrani
