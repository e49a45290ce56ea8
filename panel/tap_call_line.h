// A call line of the TAP sender.
//
//   page PAGERID [-- TEXT]
//   raw HEX
//
// The pager id is 1 to 16 printable ASCII characters; the text is made 7-bit (Latin-1 first, see
// latin1_text.h, then '?' for 0x7F and above; control characters stay, to go transparently) and
// is at most kTapLongestText characters. raw
// gives its bytes as they are. Pure.
#pragma once

#include <cstddef>
#include <string_view>

#include "panel/panel_item.h"

namespace kestrani::panel {

inline constexpr std::size_t kTapLongestText = 2048;

CallLineResult ParseTapCallLine(std::string_view line);

}  // namespace kestrani::panel
