// The message of a frame that carries several pages of one pager: the lead page's text, then
// each joined page's text after kJoinSeparator, in the order given. A frame's message goes out
// whole or not at all: JoinTexts stops at the first page whose text no longer fits in the room
// (that page and those after it wait for a later frame). The lead always goes, cut to the room
// when it alone is longer (as a page sent alone is). Pure byte arithmetic, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/page/page.h"

namespace kestrani {

inline constexpr std::string_view kJoinSeparator = " | ";

// The message bytes one frame leaves beside the address part of address.
std::size_t MessageRoomOf(std::int32_t address);

struct JoinedText {
  std::string text;
  std::size_t pages = 0;  // how many of the given pages it carries, from the first
};

JoinedText JoinTexts(const std::vector<StoredPage>& pages, std::size_t roomBytes);

}  // namespace kestrani
