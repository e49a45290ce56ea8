#include "gateway/common/log.h"

#include <string>

#include "base/write_all.h"
#include "gateway/common/printable_text.h"

namespace kestrani {

void Log::Write(LogPriority priority, std::string_view text) {
  std::string line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  line += MaskControlBytes(text);
  line += '\n';
  const std::lock_guard<std::mutex> lock(mutex_);
  WriteAll(fd_, line);
}

std::string IdsText(const std::vector<std::int64_t>& ids) {
  std::string text;
  for (const std::int64_t id : ids) text += (text.empty() ? "" : " ") + std::to_string(id);
  return text;
}

}  // namespace kestrani
