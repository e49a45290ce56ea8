#include "app/locale_charset.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/printable.h"

using namespace kestrani;

namespace {

struct CharsetCase {
  const char* codeset;
  std::string text;
  std::string cp1252;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
  *os << c.codeset << " " << Printable(c.text);
}

class LocaleCharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(LocaleCharsetTest, ConvertsToWindows1252) {
  EXPECT_EQ(LocaleTextToCp1252(GetParam().text, GetParam().codeset), GetParam().cp1252);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, LocaleCharsetTest,
    ::testing::Values(
        // UTF-8 in any spelling: characters converted, broken sequences pass, no place gives '?'.
        CharsetCase{"UTF-8", "\xe2\x82\xac 5 \xc3\xa4", "\x80 5 \xe4"},
        CharsetCase{"utf8", "\xe2\x82\xac\xff\xe2\x86\x93", "\x80\xff?"},
        // ISO-8859-1: 0xA0..0xFF are the same bytes; its C1 controls have no place.
        CharsetCase{"ISO-8859-1", "Gr\xfc\xdf \xa4\xa0", "Gr\xfc\xdf \xa4\xa0"},
        CharsetCase{"ISO-8859-1", "\x80\x9f", "??"},
        // ISO-8859-15: the euro sign and the seven other letters it puts in place of ISO-8859-1's.
        CharsetCase{"ISO-8859-15", "\xa4\xa6\xa8\xb4\xb8\xbc\xbd\xbe",
                    "\x80\x8a\x9a\x8e\x9e\x8c\x9c\x9f"},
        CharsetCase{"iso885915", "K\xe4se \xa3\xa5", "K\xe4se \xa3\xa5"},
        CharsetCase{"ISO-8859-15", "\x85", "?"},
        // Windows-1252 and ASCII: every byte as it is.
        CharsetCase{"CP1252", "\x80\x81\x9f\xff", "\x80\x81\x9f\xff"},
        CharsetCase{"WINDOWS-1252", "\x80", "\x80"},
        CharsetCase{"ANSI_X3.4-1968", "a\xe4\x80", "a\xe4\x80"},
        // A set not built in: ASCII passes, every other byte becomes '?'.
        CharsetCase{"KOI8-R", "ok \xc1\xc2", "ok ??"}, CharsetCase{"EUC-JP", "\xa4\xa2x", "??x"}));

}  // namespace
