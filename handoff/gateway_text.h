// The message of a page as a gateway is to take it: the Windows-1252 bytes kestrani would frame,
// written as UTF-8, so that the gateway's conversion gives back the same bytes. The gateway pages
// a tab as a blank and every other control byte, and the five bytes Windows-1252 leaves
// undefined, as '?': those are changed here already (so that no control byte reaches the SNPP
// line) and counted, for the reason line that says the frame differs there. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrani {

struct GatewayText {
  std::string utf8;
  std::size_t changed = 0;  // bytes the gateway's rule changes
};

GatewayText GatewayTextOf(std::string_view cp1252);

}  // namespace kestrani
