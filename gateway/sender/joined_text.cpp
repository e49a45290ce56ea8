#include "gateway/sender/joined_text.h"

#include "link/page_frame.h"

namespace kestrani {

std::size_t MessageRoomOf(std::int32_t address) {
  const std::size_t used = kFramingBytes + AddressPart(address).Length();
  return used >= kLongestFrame ? 0 : kLongestFrame - used;
}

JoinedText JoinTexts(const std::vector<StoredPage>& pages, std::size_t roomBytes) {
  JoinedText joined;
  if (pages.empty()) return joined;
  joined.text = pages.front().text.substr(0, roomBytes);
  joined.pages = 1;
  for (std::size_t i = 1; i < pages.size(); ++i) {
    const std::string& next = pages[i].text;
    if (joined.text.size() + kJoinSeparator.size() + next.size() > roomBytes) break;
    joined.text.append(kJoinSeparator).append(next);
    ++joined.pages;
  }
  return joined;
}

}  // namespace kestrani
