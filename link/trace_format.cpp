#include "link/trace_format.h"

#include <cstdio>

namespace kestrani {

namespace {

constexpr std::string_view kTag = "trace ";
constexpr std::size_t kTimeColumns = 10;

char Printable(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
}

}  // namespace

TraceTarget TraceTargetOf(const char* value) {
  if (value == nullptr || *value == '\0') return TraceTarget::kOff;
  if (std::string_view(value) == "1") return TraceTarget::kStandardError;
  return TraceTarget::kFile;
}

std::string TraceStepLine(std::chrono::microseconds sinceStart, std::string_view step) {
  const long long micros = sinceStart.count() < 0 ? 0 : sinceStart.count();
  char time[32];
  std::snprintf(time, sizeof time, "%*lld.%03lld", static_cast<int>(kTimeColumns - 4),
                micros / 1000, micros % 1000);
  return std::string(kTag) + time + " " + std::string(step);
}

std::vector<std::string> TraceByteLines(const unsigned char* bytes, std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < count; start += kTraceBytesPerLine) {
    const std::size_t end = std::min(count, start + kTraceBytesPerLine);
    std::string line(kTag);
    line.append(kTimeColumns + 1, ' ');
    std::string shown;
    for (std::size_t k = start; k < end; ++k) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x ", bytes[k]);
      line += hex;
      shown += Printable(bytes[k]);
    }
    line.append((kTraceBytesPerLine - (end - start)) * 3, ' ');
    line += ' ';
    line += shown;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace kestrani
