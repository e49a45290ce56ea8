// How the simulator shows a received frame: its bytes in hex, then the decoded fields or the
// reason it is malformed, one line each, for example
//   frame: 19 52 31 32 33 34 35 36 37 8a 4e 69 63 65 20 74 72 79 20 18
//   address: 1234567
//   message: "Nice try "
// In the quoted message, bytes outside 0x20..0x7E are written as \xNN, and " and \ as \" and \\.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/frame.h"

namespace kestrani {

// The bytes as two-digit lower-case hex numbers separated by blanks.
std::string HexBytes(std::string_view bytes);

// The bytes between double quotes, every byte visible and none able to act on a terminal.
std::string QuotedBytes(std::string_view bytes);

std::vector<std::string> FrameReport(std::string_view frame, const FrameVerdict& verdict);

}  // namespace kestrani
