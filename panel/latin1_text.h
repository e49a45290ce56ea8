// Text of the command line (UTF-8) as the bytes the equipment takes.
//
// Utf8ToLatin1 gives one byte per character: the character itself when it is in Latin-1
// (U+0000..U+00FF), '?' for any other character and for each byte that is not part of a well
// formed UTF-8 sequence. WithoutControls makes the control characters (below 0x20, and 0x7F)
// '?', for ESPA, whose text must never carry a byte of the framing. ToSevenBit keeps ASCII with
// its control characters (TAP sends those transparently) and makes 0x7F and every byte above it
// a '?'. Pure.
#pragma once

#include <string>
#include <string_view>

namespace kestrani::panel {

std::string Utf8ToLatin1(std::string_view utf8);

std::string WithoutControls(std::string_view latin1);

std::string ToSevenBit(std::string_view latin1);

}  // namespace kestrani::panel
