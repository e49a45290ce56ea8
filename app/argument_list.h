// Argument list: the arguments split from the command line once at start-up.
//
// The count is the number of items after the first, -1 for a command line with no item at all.
// Argument i (1..count) is a short text, its first 255 characters; asking beyond the count gives
// the empty text. Argument 0 is the path of the program file.
#pragma once

#include <string>
#include <vector>

#include "base/short_text.h"

namespace kestrani {

// Installs the items of the command line: items[0] names the program (may be missing).
void SetArgumentList(std::vector<std::string> items, std::string programPath);

int ArgumentCount();
ShortText Argument(int index);

// Fills the list from the process: argv converted to Windows-1252 on POSIX, the command line
// split by SplitCommandLine on Windows. Defined once per platform.
void LoadArgumentList(int argc, char** argv);

}  // namespace kestrani
