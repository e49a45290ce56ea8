// Reads a 32-bit signed integer from a text, the way the port and address checks expect it.
//
// Leading blanks and tabs are skipped; then at most one sign ("+" or "-"); then an optional radix
// prefix ("$", "x", "X", "0x", "0X" for 16, "%" for 2, "&" for 8; 10 without one); then leading
// zeros; then digits of the base up to the end of the text. Base 10 takes magnitudes up to
// 2147483647 (2147483648 after "-"); bases 2, 8 and 16 take up to 4294967295 and read them as
// 32-bit two's complement, negated after "-".
//
// On an error the value is 0 and errorPosition is the 1-based position of the offending
// character (for a value beyond the limit, the digit that passes it), or length + 1 where the
// text ends too early. errorPosition 0 means the text was a number.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrani {

struct IntegerText {
  std::int32_t value = 0;
  std::int16_t errorPosition = 0;
};

IntegerText ParseIntegerText(std::string_view text);

}  // namespace kestrani
