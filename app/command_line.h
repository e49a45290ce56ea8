// Splits a command line given as one text (Windows style) into its items.
//
// Bytes 0x01..0x20 separate items; a run of them is one separator and none make empty items.
// A double quote switches quoting on or off anywhere in an item and is dropped; while quoting is
// on, separators belong to the item; quoting left open runs to the end. Two quotes in a row are
// both dropped and leave quoting as it was. There is no other escape. An item that yields no
// characters ("") still counts. Bytes 0x80..0xFF are ordinary characters. The first item names
// the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrani {

std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace kestrani
