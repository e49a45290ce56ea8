#include "app/argument_list.h"

#include <utility>

namespace kestrani {

namespace {

struct ArgumentStore {
  std::vector<std::string> items;
  std::string programPath;
};

ArgumentStore& Store() {
  static ArgumentStore store;
  return store;
}

}  // namespace

void SetArgumentList(std::vector<std::string> items, std::string programPath) {
  Store().items = std::move(items);
  Store().programPath = std::move(programPath);
}

int ArgumentCount() {
  return static_cast<int>(Store().items.size()) - 1;
}

ShortText Argument(int index) {
  if (index == 0) return ShortText(Store().programPath);
  if (index < 1 || index > ArgumentCount()) return ShortText();
  return ShortText(Store().items[static_cast<std::size_t>(index)]);
}

}  // namespace kestrani
