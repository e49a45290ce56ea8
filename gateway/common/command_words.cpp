#include "gateway/common/command_words.h"

#include <algorithm>

namespace kestrani {

std::string_view TrimBlanksLeft(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kCommandBlanks);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view TrimBlanksRight(std::string_view text) {
  return text.substr(0, text.find_last_not_of(kCommandBlanks) + 1);  // npos + 1: nothing left
}

std::string_view FirstCommandWord(std::string_view text, std::string_view& rest) {
  text = TrimBlanksLeft(text);
  const std::size_t end = std::min(text.find_first_of(kCommandBlanks), text.size());
  rest = TrimBlanksLeft(text.substr(end));
  return text.substr(0, end);
}

bool IsAllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace kestrani
