// The pieces of a line of the queue listing, for a terminal. Pure.
//
// UtcTimeText: a time as ISO 8601 in UTC to the second, "2026-12-17T10:31:37Z".
// HexBytes: the bytes as lower-case hex pairs, "194f4b"; "-" for none.
// ShownCp1252: a Windows-1252 text in UTF-8, every control byte (0x00..0x1F, 0x7F) and every
// byte Windows-1252 leaves undefined written \xNN, a backslash \\, so that the text is one line
// and cannot act on the terminal.
#pragma once

#include <string>
#include <string_view>

#include "gateway/common/clock.h"

namespace kestrani {

std::string UtcTimeText(UnixMs ms);
std::string HexBytes(std::string_view bytes);
std::string ShownCp1252(std::string_view cp1252);

}  // namespace kestrani
