/*
 * Checks the Windows-1252 conversions: Utf8ToCp1252 on single texts, and the byte-to-code-point
 * mapping in both directions for all 256 bytes.
 */
#include "base/cp1252.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/printable.h"

using namespace kestrani;

namespace {

struct ConversionCase {
  std::string utf8;
  std::string cp1252;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << Printable(c.utf8);
}

class Utf8ToCp1252Test : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Utf8ToCp1252Test, Converts) {
  EXPECT_EQ(Utf8ToCp1252(GetParam().utf8), GetParam().cp1252);
}

// A well-formed sequence maps to its Windows-1252 byte, or to '?' when that set has no place for
// it. Bytes that form no valid sequence, whether stray, cut or overlong, pass unchanged, and so do
// control bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8ToCp1252Test,
    ::testing::Values(ConversionCase{"Nice try", "Nice try"},
                      ConversionCase{"Gr\xc3\xbc\xc3\x9f"
                                     "e",
                                     "Gr\xfc\xdf"
                                     "e"},                                       // Grüße
                      ConversionCase{"\xe2\x82\xac 5", "\x80 5"},                // €
                      ConversionCase{"\xe2\x80\x9cq\xe2\x80\x9d", "\x93q\x94"},  // “q”
                      ConversionCase{"\xc2\xa0\xc3\xbf", "\xa0\xff"},            // U+00A0, ÿ
                      ConversionCase{"\xc2\x81", "?"},                           // U+0081: no place
                      ConversionCase{"\xe4\xb8\xad", "?"},                       // 中
                      ConversionCase{"\xf0\x9f\x98\x80", "?"},                   // an emoji
                      ConversionCase{"\xfc\xdf", "\xfc\xdf"},  // not UTF-8: unchanged
                      ConversionCase{"a\xc3", "a\xc3"},        // cut sequence
                      ConversionCase{"\xc0\xaf", "\xc0\xaf"},  // overlong form
                      ConversionCase{"\x01\x1b\x7f", "\x01\x1b\x7f"}));

// Each byte with a code point must map back to itself, both directly and through its UTF-8 form.
// Exactly five bytes have no code point.
TEST(Cp1252, MapsBothWaysForEveryDefinedByte) {
  int undefined = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const auto codePoint = Cp1252ToUnicode(static_cast<unsigned char>(byte));
    if (!codePoint) {
      ++undefined;
      continue;
    }
    EXPECT_EQ(UnicodeToCp1252(*codePoint), byte);
    std::string utf8;
    AppendUtf8(utf8, *codePoint);
    EXPECT_EQ(Utf8ToCp1252(utf8), std::string(1, static_cast<char>(byte)));
  }
  EXPECT_EQ(undefined, 5);
}

}  // namespace
