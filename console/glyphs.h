// The character that shows for each byte the console draws as a cell.
//
// 0x20..0x7E are themselves; 0x80..0xFF are the Windows-1252 characters, the five bytes that
// Windows-1252 leaves undefined one replacement character (U+FFFD), and the soft hyphen 0xAD a
// visible hyphen, since terminals may give it no width; the control bytes 0x00..0x1F and 0x7F
// show the glyphs of the console's OEM glyph set (0x00 a blank, 0x01 U+263A, ... 0x19 U+2193,
// 0x1B U+2190, 0x7F U+2302). Every glyph is one column wide, so the drawing model's cursor and
// the terminal's stay together.
#pragma once

namespace kestrani {

// Also defined for 7, 8, 10 and 13, which the drawing model never draws as cells.
char32_t GlyphFor(unsigned char byte);

}  // namespace kestrani
