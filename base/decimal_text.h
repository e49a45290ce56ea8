// Plain decimal numbers in settings and names: digits 0-9 only, no sign, no blank, no prefix.
//
// ParseDecimal gives the value of a text of 1 to mostDigits digits when it is at most largest;
// nothing for an empty text, any other character, more digits than mostDigits, or a value beyond
// largest. Leading zeros count as digits and are otherwise allowed; a caller that refuses them
// says so itself. Pure; never overflows (mostDigits is capped at 19).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrani {

std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t largest,
                                          std::size_t mostDigits = 19);

}  // namespace kestrani
