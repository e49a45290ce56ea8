// The line settings of a termios record as text, for the link's reasons and its trace:
// "9600 8N1, no flow control, raw", or with what is not raw named, such as
// "9600 7E1, RTS/CTS, not raw: ICRNL ECHO ICANON". Pure.
#pragma once

#include <termios.h>

#include <string>

namespace kestrani {

std::string DescribeLineSettings(const termios& settings);

}  // namespace kestrani
