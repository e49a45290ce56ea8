// Number texts and field widths of the console's writes.
//
// SignedText: a minus sign for a negative value, then the decimal digits of the magnitude, with
// no plus sign and no leading zeros (0 is "0"). UnsignedText: the decimal digits of the value.
// RightAligned: a text shorter than the width gets that many blanks more in front; a longer
// text is returned whole, never cut; width 0 (or less) returns the text alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrani {

std::string SignedText(std::int32_t value);
std::string UnsignedText(std::uint32_t value);
std::string RightAligned(std::string_view text, int width);

}  // namespace kestrani
