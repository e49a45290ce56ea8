// The locale's character set to Windows-1252, for the arguments on POSIX. Pure, no I/O.
//
// Built in, so that a static program needs none of the C library's loadable converters: UTF-8,
// ISO-8859-1, ISO-8859-15, Windows-1252 itself and ASCII (the C locale). A set is found by its
// name without case and punctuation: "UTF-8" and "utf8", "ISO-8859-15" and "iso885915",
// "CP1252" and "windows-1252", "ANSI_X3.4-1968" and "US-ASCII".
//
// A character with no place in Windows-1252 becomes '?'; a byte that is not valid in the set
// (a broken UTF-8 sequence, a byte above 0x7F in ASCII, an undefined byte of Windows-1252)
// passes unchanged. In a set not built in only ASCII is certain: bytes 0x00..0x7F pass and every
// other byte becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace kestrani {

std::string LocaleTextToCp1252(std::string_view text, std::string_view codeset);

}  // namespace kestrani
