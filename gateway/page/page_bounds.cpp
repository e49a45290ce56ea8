#include "gateway/page/page_bounds.h"

#include <algorithm>

#include "base/frame_bytes.h"

namespace kestrani {

bool IsPagerAddress(std::int64_t number) {
  return number >= kLowestAddress && number <= kHighestAddress;
}

std::string PagerAddressRangeText() {
  return std::to_string(kLowestAddress) + " to " + std::to_string(kHighestAddress);
}

std::optional<std::int32_t> PagerAddressFromDigits(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  const bool decimal = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  if (!decimal || digits.size() > kAddressDigits) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  if (!IsPagerAddress(value)) return std::nullopt;
  return value;
}

}  // namespace kestrani
