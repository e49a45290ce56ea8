// The words of one call line, and the text after its "--".
//
// Words are separated by blanks (spaces and tabs); a word "--" ends them, and everything after it
// (less the one blank that follows it) is the text, blanks kept as they are. A CR at the end of
// the line (a line from a file written with CR LF) is not part of it. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrani::panel {

struct CallWords {
  std::vector<std::string> words;
  bool hasText = false;
  std::string text;
};

CallWords SplitCallLine(std::string_view line);

// A call address or pager id: 1 to 16 printable ASCII characters.
bool IsCallAddress(std::string_view word);

}  // namespace kestrani::panel
