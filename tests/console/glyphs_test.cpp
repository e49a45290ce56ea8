#include "console/glyphs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>

using namespace kestrani;

namespace {

TEST(Glyphs, SpotChecks) {
  const struct {
    unsigned char byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x09, U'\u25CB'}, {0x19, U'\u2193'},
      {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {'A', U'A'},       {'~', U'~'},
      {0x7F, U'\u2302'}, {0x80, U'\u20AC'}, {0x81, U'\uFFFD'}, {0x8D, U'\uFFFD'}, {0x8F, U'\uFFFD'},
      {0x90, U'\uFFFD'}, {0x9D, U'\uFFFD'}, {0x9F, U'\u0178'}, {0xA0, U'\u00A0'}, {0xAD, U'-'},
      {0xE4, U'\u00E4'}, {0xFF, U'\u00FF'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlyphFor(c.byte), c.glyph) << "byte " << int{c.byte};
  }
}

// A glyph that is a control character would reach the terminal as one; a glyph of another width
// than one column would part the terminal's cursor from the drawing model's.
TEST(Glyphs, EveryGlyphIsPrintableAndOneColumnWide) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t glyph = GlyphFor(static_cast<unsigned char>(byte));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph <= 0x9F)) << "byte " << byte;
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << "byte " << byte;
  }
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
