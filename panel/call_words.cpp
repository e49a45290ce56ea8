#include "panel/call_words.h"

#include <algorithm>

namespace kestrani::panel {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

CallWords SplitCallLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  CallWords split;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) break;
    std::size_t end = at;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    const std::string_view word = line.substr(at, end - at);
    if (word == "--") {
      split.hasText = true;
      if (end < line.size()) ++end;
      split.text = std::string(line.substr(end));
      break;
    }
    split.words.emplace_back(word);
    at = end;
  }
  return split;
}

bool IsCallAddress(std::string_view word) {
  if (word.empty() || word.size() > 16) return false;
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

}  // namespace kestrani::panel
