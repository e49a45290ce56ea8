// Fuzzes the conversion of arguments from UTF-8 to Windows-1252, whose bytes go into the frame.
//
// Invariants: the result is never longer than the input and keeps every ASCII byte in order (a
// character with no place in Windows-1252 adds a '?', so those are left out of the comparison);
// every valid UTF-8 sequence encodes back to itself; and a Windows-1252 text made of defined
// bytes, written as UTF-8, converts back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cp1252.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kestrani;

namespace {

std::string AsciiWithoutQuestionMarks(std::string_view text) {
  std::string ascii;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80 && c != '?') ascii.push_back(c);
  }
  return ascii;
}

void RequireSequencesReencode(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t codePoint = 0;
    const std::size_t length = DecodeUtf8(text, i, codePoint);
    if (length == 0) continue;
    FUZZ_REQUIRE(length == Utf8SequenceLength(static_cast<unsigned char>(text[i])));
    std::string encoded;
    AppendUtf8(encoded, codePoint);
    FUZZ_REQUIRE(encoded == text.substr(i, length));
  }
}

void RequireCp1252RoundTrip(std::string_view bytes) {
  std::string defined;
  std::string utf8;
  for (const char c : bytes) {
    const std::optional<char32_t> codePoint = Cp1252ToUnicode(static_cast<unsigned char>(c));
    if (!codePoint) continue;
    defined.push_back(c);
    AppendUtf8(utf8, *codePoint);
    FUZZ_REQUIRE(UnicodeToCp1252(*codePoint) == static_cast<unsigned char>(c));
  }
  FUZZ_REQUIRE(Utf8ToCp1252(utf8) == defined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string converted = Utf8ToCp1252(text);
  FUZZ_REQUIRE(converted.size() <= text.size());
  FUZZ_REQUIRE(AsciiWithoutQuestionMarks(converted) == AsciiWithoutQuestionMarks(text));
  RequireSequencesReencode(text);
  RequireCp1252RoundTrip(text);
  return 0;
}
