#include "gateway/common/log.h"

#include <string>

#include "base/write_all.h"

namespace kestrani {

void Log::Write(LogPriority priority, std::string_view text) {
  std::string line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  line.reserve(line.size() + text.size() + 1);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    line += (byte < 0x20 || byte == 0x7F) ? '?' : c;
  }
  line += '\n';
  const std::lock_guard<std::mutex> lock(mutex_);
  WriteAll(fd_, line);
}

}  // namespace kestrani
