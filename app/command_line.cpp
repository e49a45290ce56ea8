#include "app/command_line.h"

namespace kestrani {

namespace {

bool IsSeparator(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x01 && byte <= 0x20;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> items;
  std::string item;
  bool inItem = false;
  bool quoting = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      inItem = true;
      if (i + 1 < line.size() && line[i + 1] == '"') {
        ++i;  // a pair of quotes is dropped and leaves quoting as it was
      } else {
        quoting = !quoting;
      }
    } else if (IsSeparator(c) && !quoting) {
      if (inItem) items.push_back(std::move(item));
      item.clear();
      inItem = false;
    } else {
      item.push_back(c);
      inItem = true;
    }
  }
  if (inItem) items.push_back(std::move(item));
  return items;
}

}  // namespace kestrani
