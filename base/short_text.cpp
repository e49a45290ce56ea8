#include "base/short_text.h"

#include <algorithm>
#include <cstring>

namespace kestrani {

bool ShortText::Append(std::string_view piece) {
  const std::size_t taken = std::min(piece.size(), Room());
  if (taken > 0) std::memcpy(bytes_.data() + length_, piece.data(), taken);
  length_ += taken;
  return taken == piece.size();
}

}  // namespace kestrani
