/*
 * Turns a port name into the device path to open: an absolute path is used as it stands, a COM
 * name maps to its environment override or to a ttyS device, and any other name gives nothing.
 */
#include "link/serial_port_path.h"

#include <cstdint>
#include <cstdlib>

#include "base/decimal_text.h"

namespace kestrani {

namespace {

constexpr std::string_view kPrefix = "COM";
constexpr std::size_t kMostDigits = 9;

// The port number of "COM<n>" (n from 1, without leading zeros), or nothing for any other name.
std::optional<std::uint64_t> PortNumber(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view digits = name.substr(kPrefix.size());
  // A leading zero is refused, so "COM01" is no port and each port has one spelling.
  if (!digits.empty() && digits.front() == '0') return std::nullopt;
  return ParseDecimal(digits, UINT64_MAX, kMostDigits);
}

}  // namespace

std::optional<std::string> SerialDevicePath(std::string_view portName) {
  if (!portName.empty() && portName.front() == '/') return std::string(portName);
  const std::optional<std::uint64_t> number = PortNumber(portName);
  if (!number) return std::nullopt;
  const std::string variable = "KESTRANI_" + std::string(portName);
  if (const char* device = std::getenv(variable.c_str())) return std::string(device);
  // Numbers count from 1, so "COM3" gives /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(*number - 1);
}

}  // namespace kestrani
