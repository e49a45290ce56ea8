#include "base/decimal_text.h"

#include <algorithm>

namespace kestrani {

std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t largest,
                                          std::size_t mostDigits) {
  constexpr std::size_t kDigitsThatFit = 19;  // 10^19 - 1 is below 2^64
  if (text.empty() || text.size() > std::min(mostDigits, kDigitsThatFit)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > largest) return std::nullopt;
  return value;
}

}  // namespace kestrani
