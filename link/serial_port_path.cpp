#include "link/serial_port_path.h"

#include <cstdlib>

namespace {

constexpr std::string_view kPrefix = "COM";
constexpr std::size_t kMostDigits = 9;  // keeps the number well inside an unsigned long

// The port number of "COM<n>", or nothing for any other name.
std::optional<unsigned long> PortNumber(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view digits = name.substr(kPrefix.size());
  if (digits.empty() || digits.size() > kMostDigits || digits.front() == '0') return std::nullopt;
  unsigned long number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  return number;
}

}  // namespace

std::optional<std::string> SerialDevicePath(std::string_view portName) {
  const std::optional<unsigned long> number = PortNumber(portName);
  if (!number) return std::nullopt;
  const std::string variable = "KESTRANI_" + std::string(portName);
  if (const char* device = std::getenv(variable.c_str())) return std::string(device);
  return "/dev/ttyS" + std::to_string(*number - 1);
}
