// A call line of the ESPA station, made into the block (or bytes) it sends.
//
//   call ADDRESS [p=1|2|3] [type=1|2|3] [beep=N] [tx=N] [-- TEXT]
//   reset ADDRESS
//   status ADDRESS
//   raw HEX
//
// A call is a header-1 block: record 1 the address, 2 the text in Latin-1 (left out when there is
// none), then 3 beep, 4 type, 5 transmissions and 6 priority, each only when given; beep and tx
// take 1..9. reset is header 1 with records 1 and 4 = 1; status is a header-3 status request with
// record 1. raw gives its bytes as they are. The text is at most kEspaLongestText characters;
// more than the 128 of the standard is allowed, to see what the other side makes of it. Pure.
#pragma once

#include <cstddef>
#include <string_view>

#include "panel/panel_item.h"

namespace kestrani::panel {

inline constexpr std::size_t kEspaLongestText = 512;

CallLineResult ParseEspaCallLine(std::string_view line);

}  // namespace kestrani::panel
