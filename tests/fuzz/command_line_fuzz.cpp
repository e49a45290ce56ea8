// Fuzzes the Windows-style command-line splitter with any bytes.
//
// Invariants: no item holds a double quote; the items together are never longer than the line;
// the items, each put in quotes and joined by blanks, split back into the same items; and a line
// without quotes splits exactly at the runs of bytes 0x01..0x20.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kestrani;

namespace {

bool IsSeparator(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x01 && byte <= 0x20;
}

std::vector<std::string> SplitAtSeparators(std::string_view line) {
  std::vector<std::string> items;
  std::string item;
  for (const char c : line) {
    if (!IsSeparator(c)) {
      item.push_back(c);
    } else if (!item.empty()) {
      items.push_back(item);
      item.clear();
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

std::string QuotedLine(const std::vector<std::string>& items) {
  std::string line;
  for (const std::string& item : items) {
    if (!line.empty()) line.push_back(' ');
    line += '"' + item + '"';
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> items = SplitCommandLine(line);

  std::size_t total = 0;
  for (const std::string& item : items) {
    FUZZ_REQUIRE(item.find('"') == std::string::npos);
    total += item.size();
  }
  FUZZ_REQUIRE(total <= size);
  FUZZ_REQUIRE(SplitCommandLine(QuotedLine(items)) == items);
  if (line.find('"') == std::string_view::npos) FUZZ_REQUIRE(items == SplitAtSeparators(line));
  return 0;
}
