#include "app/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/printable.h"

using namespace kestrani;

namespace {

struct SplitCase {
  std::string line;
  std::vector<std::string> items;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << Printable(c.line);
}

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheItems) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{"   \t ", {}}, SplitCase{"k", {"k"}},
        SplitCase{"k 6 1234567 Nice try", {"k", "6", "1234567", "Nice", "try"}},
        // Runs of separators (every byte 0x01..0x20) are one separator, ends ignored.
        SplitCase{" \t k \x01\x1f 6\r\n x \x20", {"k", "6", "x"}},
        // A quote may stand anywhere in an item and switches quoting.
        SplitCase{"k ab\"de fg\"h", {"k", "abde fgh"}}, SplitCase{"k \" 5\" x", {"k", " 5", "x"}},
        // Two quotes in a row are dropped and leave quoting as it was.
        SplitCase{"k a\"\"b", {"k", "ab"}}, SplitCase{"k \"a\"\"b c\"", {"k", "ab c"}},
        // An item with no characters still counts.
        SplitCase{"k \"\" \"\"", {"k", "", ""}}, SplitCase{"k \"\"", {"k", ""}},
        // Quoting left open runs to the end of the line.
        SplitCase{"k \"open  end ", {"k", "open  end "}},
        // A backslash is an ordinary character; no argument can hold a quote.
        SplitCase{"k a\\\"b c\"", {"k", "a\\b c"}},
        // Bytes 0x80..0xFF pass unchanged.
        SplitCase{"k Gr\xfc\xdf"
                  "e \xff\x80",
                  {"k",
                   "Gr\xfc\xdf"
                   "e",
                   "\xff\x80"}},
        // The program name is split by the same rules.
        SplitCase{"\"C:\\Program Files\\k.exe\" ?", {"C:\\Program Files\\k.exe", "?"}}));

}  // namespace
