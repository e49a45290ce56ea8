// What a page may carry, as every room of the gateway checks it: a pager address within the range
// a frame carries (link/page_frame.h), at most kMessageRoom bytes of message in one frame (also
// link's), and at most kMostRecipients recipients in one request of a front end.
//
// IsPagerAddress takes a number however it was read; PagerAddressFromDigits takes the decimal
// digits of a text protocol or file (leading zeros allowed, no sign, no blanks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/page_frame.h"

namespace kestrani {

constexpr std::size_t kMostRecipients = 32;

bool IsPagerAddress(std::int64_t number);
std::string PagerAddressRangeText();  // "8 to 2097151", for the answers that name the range
std::optional<std::int32_t> PagerAddressFromDigits(std::string_view digits);

}  // namespace kestrani
