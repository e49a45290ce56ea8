/*
 * Maps a drawn byte to the character it shows by checking, in order, the control range, 0x7F, the
 * soft hyphen and then the Windows-1252 conversion.
 */
#include "console/glyphs.h"

#include "base/cp1252.h"

namespace kestrani {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The glyphs of the control bytes 0x00..0x1F.
constexpr char32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00..07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08..0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10..17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18..1F
};

constexpr char32_t kDeleteGlyph = 0x2302;
constexpr unsigned char kSoftHyphen = 0xAD;

}  // namespace

char32_t GlyphFor(unsigned char byte) {
  if (byte < 0x20) return kControlGlyphs[byte];
  if (byte == 0x7F) return kDeleteGlyph;
  if (byte == kSoftHyphen) return U'-';
  // A byte the conversion gives no character still gets the replacement character rather than
  // nothing, so its cell shows something.
  return Cp1252ToUnicode(byte).value_or(kReplacement);
}

}  // namespace kestrani
