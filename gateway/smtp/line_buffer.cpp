#include "gateway/smtp/line_buffer.h"

#include <algorithm>

namespace kestrani {

void LineBuffer::Add(std::string_view bytes) {
  pending_.erase(0, looked_);
  looked_ = 0;
  pending_.append(bytes);
}

std::optional<std::string> LineBuffer::Next() {
  while (looked_ < pending_.size()) {
    const std::size_t end = pending_.find('\n', looked_);
    const std::size_t stop = end == std::string::npos ? pending_.size() : end;
    if (!dropping_) {
      const std::size_t room = mostLineBytes_ + 1 - line_.size();
      const std::size_t take = std::min(room, stop - looked_);
      line_.append(pending_, looked_, take);
      // Over the bound by more than a CR that the LF will take: the rest is dropped.
      dropping_ = take < stop - looked_;
    }
    looked_ = end == std::string::npos ? pending_.size() : end + 1;
    if (end == std::string::npos) break;
    std::string line;
    line.swap(line_);
    const bool cut = dropping_;
    dropping_ = false;
    if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  pending_.clear();
  looked_ = 0;
  return std::nullopt;
}

}  // namespace kestrani
