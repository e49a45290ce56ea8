// Fuzzes the integer text parser with every short text (the only texts its callers hand it).
//
// Invariants: the error position is 0 or 1..length+1; the value is 0 on an error; a number's
// decimal text, and its eight-digit hexadecimal text after "$", read back as the number itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/integer_text.h"
#include "base/short_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kestrani;

namespace {

void RequireReadsBack(std::int32_t value) {
  const IntegerText decimal = ParseIntegerText(std::to_string(value));
  FUZZ_REQUIRE(decimal.errorPosition == 0);
  FUZZ_REQUIRE(decimal.value == value);

  char hex[16];
  std::snprintf(hex, sizeof hex, "$%08X", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
  const IntegerText hexadecimal = ParseIntegerText(hex);
  FUZZ_REQUIRE(hexadecimal.errorPosition == 0);
  FUZZ_REQUIRE(hexadecimal.value == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ShortText text(std::string_view(reinterpret_cast<const char*>(data), size));
  const IntegerText parsed = ParseIntegerText(text.View());

  const auto length = static_cast<int>(text.Length());
  FUZZ_REQUIRE(parsed.errorPosition >= 0 && parsed.errorPosition <= length + 1);
  if (parsed.errorPosition != 0) FUZZ_REQUIRE(parsed.value == 0);
  if (parsed.errorPosition == 0) RequireReadsBack(parsed.value);
  return 0;
}
