#include "gateway/config/serial_line.h"

#include <algorithm>
#include <array>

namespace kestrani {

namespace {

constexpr std::array<std::int32_t, 10> kRates = {300,  600,   1200,  2400,  4800,
                                                 9600, 19200, 38400, 57600, 115200};
constexpr char kForm[] = "; give RATE and 7 or 8, N, E or O, 1 or 2, such as \"9600 7E1\"";

std::optional<SerialLine> Refuse(std::string& reason, std::string_view text,
                                 const std::string& why) {
  reason = "\"" + std::string(text) + "\" " + why + kForm;
  return std::nullopt;
}

std::optional<std::int32_t> RateOf(std::string_view digits) {
  if (digits.empty() || digits.size() > 6 || digits.front() == '0') return std::nullopt;
  std::int32_t rate = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    rate = rate * 10 + (c - '0');
  }
  if (std::find(kRates.begin(), kRates.end(), rate) == kRates.end()) return std::nullopt;
  return rate;
}

}  // namespace

std::optional<SerialLine> ParseSerialLine(std::string_view text, std::string& reason) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return Refuse(reason, text, "is not RATE and FRAME");
  const auto rate = RateOf(text.substr(0, blank));
  if (!rate) return Refuse(reason, text, "has no standard rate (300 to 115200)");
  const std::string_view frame = text.substr(blank + 1);
  if (frame.size() != 3) return Refuse(reason, text, "has no frame of three characters");
  SerialLine line;
  line.bitsPerSecond = *rate;
  if (frame[0] != '7' && frame[0] != '8') {
    return Refuse(reason, text, "has " + std::string(1, frame[0]) + " data bits");
  }
  line.dataBits = frame[0] - '0';
  switch (frame[1]) {
    case 'N':
      line.parity = SerialLine::Parity::kNone;
      break;
    case 'E':
      line.parity = SerialLine::Parity::kEven;
      break;
    case 'O':
      line.parity = SerialLine::Parity::kOdd;
      break;
    default:
      return Refuse(reason, text, "has no parity N, E or O");
  }
  if (frame[2] != '1' && frame[2] != '2') return Refuse(reason, text, "has no 1 or 2 stop bits");
  line.stopBits = frame[2] - '0';
  return line;
}

std::string SerialLineText(const SerialLine& line) {
  const char parity = line.parity == SerialLine::Parity::kNone   ? 'N'
                      : line.parity == SerialLine::Parity::kEven ? 'E'
                                                                 : 'O';
  return std::to_string(line.bitsPerSecond) + " " + std::to_string(line.dataBits) + parity +
         std::to_string(line.stopBits);
}

}  // namespace kestrani
