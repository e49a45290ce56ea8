// Bytes shown safely: the control bytes (DEL among them) every output masks, and bytes in hex.
#include "gateway/common/printable_text.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/common/hex_bytes.h"

namespace kestrani {
namespace {

// Walks all 256 byte values, so a byte wrongly counted as control, or a control byte missed, fails
// with its number printed; only bytes below 0x20 and 0x7F count.
TEST(PrintableText, ControlBytesAreTheC0SetAndDel) {
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const bool control = byte < 0x20 || byte == 0x7F;
    EXPECT_EQ(IsControlByte(static_cast<unsigned char>(byte)), control) << byte;
  }
}

// MaskControlBytes turns only control bytes into '?' and keeps UTF-8 and other high bytes.
// PrintableAscii also turns every byte from 0x80 up into '?', so the two-byte sequences of ü and ß
// become four marks and the lone 0x80 one mark.
TEST(PrintableText, MaskingKeepsEveryOtherByteAndPrintableAsciiMasksBeyondAscii) {
  const struct {
    std::string text;
    const char* masked;
    const char* ascii;
  } cases[] = {
      {"plain text ~", "plain text ~", "plain text ~"},
      {"a\x1b[2Jb\r\n", "a?[2Jb??", "a?[2Jb??"},
      {std::string("nul\0del\x7f", 8), "nul?del?", "nul?del?"},
      {"Gr\xc3\xbc\xc3\x9f \x80", "Gr\xc3\xbc\xc3\x9f \x80", "Gr???? ?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.masked);
    EXPECT_EQ(MaskControlBytes(c.text), c.masked);
    EXPECT_EQ(PrintableAscii(c.text), c.ascii);
  }
}

// Each byte becomes two lowercase hex digits, with the separator only between pairs. An empty
// input gives an empty string with or without a separator, and NUL counts as a byte like any
// other.
TEST(HexBytes, PairsWithAndWithoutASeparator) {
  EXPECT_EQ(HexPairs(""), "");
  EXPECT_EQ(HexPairs("", " "), "");
  EXPECT_EQ(HexPairs("\x19OK"), "194f4b");
  EXPECT_EQ(HexPairs("\x19OK", " "), "19 4f 4b");
  EXPECT_EQ(HexPairs(std::string("\0\xff", 2), ", "), "00, ff");
}

}  // namespace
}  // namespace kestrani
