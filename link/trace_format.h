// The lines of the wire trace, as text. Pure, no I/O.
//
// TraceTargetOf reads the value of KESTRANI_TRACE: none or empty is no trace, "1" standard error,
// anything else the path of a file. A step line is "trace", the milliseconds since the program
// started (three decimals, right-aligned in ten columns) and the step. Bytes follow their step as
// lines of up to 12: each byte as two hex digits, then, after the hex column, the same bytes as
// characters, where every byte outside 0x20..0x7E shows as '.'; no byte is ever written as itself
// unless it is printable ASCII.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrani {

enum class TraceTarget { kOff, kStandardError, kFile };

TraceTarget TraceTargetOf(const char* value);

constexpr std::size_t kTraceBytesPerLine = 12;  // a line of 12 fits a terminal of 80 columns

std::string TraceStepLine(std::chrono::microseconds sinceStart, std::string_view step);

std::vector<std::string> TraceByteLines(const unsigned char* bytes, std::size_t count);

}  // namespace kestrani
