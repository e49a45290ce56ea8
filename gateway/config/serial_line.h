// The settings of a serial line as a site writes them in the config: "9600 8N1", "9600 7E1",
// "1200 7E1", "19200 8N2": the rate in bits per second (one of the standard rates from 300 to
// 115200), then data bits (7 or 8), parity (N none, E even, O odd) and stop bits (1 or 2) in one
// word; one blank between the two. For the lines of the equipment's inputs, whose sites wire them
// as their equipment wants. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrani {

struct SerialLine {
  enum class Parity { kNone, kEven, kOdd };
  std::int32_t bitsPerSecond = 9600;
  std::int32_t dataBits = 8;
  Parity parity = Parity::kNone;
  std::int32_t stopBits = 1;

  bool operator==(const SerialLine& other) const {
    return bitsPerSecond == other.bitsPerSecond && dataBits == other.dataBits &&
           parity == other.parity && stopBits == other.stopBits;
  }
};

// The line, or nothing and why: "\"9600 9N1\" has 9 data bits; give RATE and 7 or 8, N, E or O,
// 1 or 2, such as \"9600 7E1\"".
std::optional<SerialLine> ParseSerialLine(std::string_view text, std::string& reason);

// "9600 7E1".
std::string SerialLineText(const SerialLine& line);

}  // namespace kestrani
