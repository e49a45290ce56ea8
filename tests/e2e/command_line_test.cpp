// Runs that end before the port: the banner, the help and the rejected command lines, each on a
// terminal (screen, cursor, exit status, terminal settings, port left unopened) and with
// standard output a pipe (the same lines as bytes, CR LF each).

#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/job.h"

namespace e2e {
namespace {

const std::vector<std::string> kBanner = {"", "Kestrani for Dovarix by Halvstrom Vers 1.0 250725",
                                          "Kestrani ? = for more info", "OK"};

const std::vector<std::string> kHelp = {
    "-----------------------------------------",
    "First plug in the the cable into USB Port",
    "or COM-Port will not be able to use",
    "Kestrani <Comport-Nr[1..12]> <valid adress> <MSG> -> finish with RETURN-Key",
    "Example = Kestrani 6 1234567 Nice try",
    "OK",
};

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;  // everything the run prints
  int status;
};

// Names the case in test listings, in place of its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
  *out << c.name;
}

const CommandLineCase kCases[] = {
    {"NoArguments", {}, kBanner, 0},
    {"Help", {"?"}, kHelp, 0},
    {"HelpWithMoreArguments", {"?", "6", "1234567", "x"}, kHelp, 0},
    {"LongHelp", {"--help"}, kHelp, 0},
    {"ShortHelp", {"-h"}, kHelp, 0},
    {"ShortHelpWithMoreArguments", {"-h", "6", "1234567", "x"}, kHelp, 0},
    {"Version", {"--version"}, kBanner, 0},
    {"OtherOption", {"--verbose", "1234567", "x"}, {"Error: No Com Port value : 0"}, 2},
    {"NoMessage",
     {"6", "1234567"},
     {"Using now: COM6", "Adress is valid: 1234567 [0000008..2097151]"},
     2},
    {"PortOutOfRange", {"13", "1234567", "x"}, {"Error: COM Port only [1..12]  >>13 ???"}, 2},
    {"AddressOutOfRange", {"6", "7", "x"}, {"Using now: COM6"}, 2},
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ShowsItsLinesAndEndsWithoutOpeningThePort) {
  const CommandLineCase& c = GetParam();
  TempDir dir;
  const std::string port = dir.file("port");
  std::ofstream(port).put('\0');
  OpenWatch watch(port);
  ASSERT_TRUE(watch.watching());
  TerminalOptions options;
  options.env = {{"KESTRANI_COM6", port}, {"KESTRANI_COM13", port}};

  Terminal term(kProgram, c.args, options);
  ASSERT_TRUE(term.started());
  ExpectEnd(term, c.status);
  EXPECT_EQ(term.usedRows(), c.lines) << term.dump();
  EXPECT_EQ(term.cursor(), (CursorPosition{static_cast<int>(c.lines.size()), 0}));
  EXPECT_FALSE(watch.opened()) << "the run opened the port";
}

// With standard output a pipe, natively and under Wine.
class PipedCommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(PipedCommandLineTest, PrintsTheSameLinesAsBytes) {
  const CommandLineCase& c = GetParam();
  std::string expected;
  for (const auto& line : c.lines) expected += line + "\r\n";
  PipedOptions options;
  options.env = {{"KESTRANI_COM6", "/nonexistent/port"}};
  const auto result = Piped().run(c.args, options);
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.status, c.status);
}

std::string CaseName(const testing::TestParamInfo<CommandLineCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Runs, CommandLineTest, testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Runs, PipedCommandLineTest, testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace e2e
