/*
 * Tests the three argument checks against a recording console: COMPLAUSI for the port, ADRPLAUSI
 * for the address and PARAMCHECK for the banner and help. All three read the global argument list
 * and write the shared ProgramState and recorded output, so each case sets the list and resets
 * both first. The port and address cases are parameterized and compare the whole printed text, CR
 * LF included, with the result and the stored values. The help cases run as one table in a loop.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/argument_list.h"
#include "app/program_state.h"
#include "app/stages.h"
#include "tests/app/recording_console.h"
#include "tests/support/printable.h"

using namespace kestrani;

namespace {

// Puts the program's name in front, as a real argument list has it, so the first item given
// becomes the port text. The state and the output are reset so nothing from an earlier case leaks
// into this one.
void Arguments(std::vector<std::string> items) {
  items.insert(items.begin(), "kestrani");
  SetArgumentList(std::move(items), "/usr/bin/kestrani");
  ProgramState() = TProgramState{};
  RecordedOutput().clear();
}

struct PortCase {
  std::string text;
  bool accepted;
  std::string line;  // the whole output, "" for silence
  int port;          // COMPORTNR after the check
};

void PrintTo(const PortCase& c, std::ostream* os) {
  *os << Printable(c.text);
}

class PortCheckTest : public ::testing::TestWithParam<PortCase> {};

// The address 1234567 is valid, so only the port text decides the outcome.
TEST_P(PortCheckTest, PrintsItsLineAndSetsThePort) {
  Arguments({GetParam().text, "1234567"});
  EXPECT_EQ(COMPLAUSI(), GetParam().accepted);
  EXPECT_EQ(RecordedOutput(), GetParam().line);
  EXPECT_EQ(ProgramState().COMPORTNR, GetParam().port);
  // ERRORCODE is set only when no number could be read. A number outside 1..12 prints its own
  // error but leaves ERRORCODE at zero, as the rows for 13, 0 and -1 require.
  EXPECT_EQ(ProgramState().ERRORCODE != 0, GetParam().line.rfind("Error: No Com", 0) == 0);
}

const std::string kNoValue = "Error: No Com Port value : 0\r\n";

// As the cases show, only the first two characters count: "123" gives 12, while "0x5" and "5 "
// leave no number. A leading blank, sign or prefix is taken. A number outside 1..12 stays in
// COMPORTNR and is printed right-aligned to two places, as ">> 0".
INSTANTIATE_TEST_SUITE_P(
    Ports, PortCheckTest,
    ::testing::Values(PortCase{"6", true, "Using now: COM6\r\n", 6},
                      PortCase{"06", true, "Using now: COM6\r\n", 6},
                      PortCase{"12", true, "Using now: COM12\r\n", 12},
                      PortCase{"123", true, "Using now: COM12\r\n", 12},
                      PortCase{"+5", true, "Using now: COM5\r\n", 5},
                      PortCase{" 5", true, "Using now: COM5\r\n", 5},
                      PortCase{"$A", true, "Using now: COM10\r\n", 10},
                      PortCase{"$c", true, "Using now: COM12\r\n", 12},
                      PortCase{"%1", true, "Using now: COM1\r\n", 1},
                      PortCase{"&7", true, "Using now: COM7\r\n", 7},
                      PortCase{"x5", true, "Using now: COM5\r\n", 5},
                      PortCase{"13", false, "Error: COM Port only [1..12]  >>13 ???\r\n", 13},
                      PortCase{"0", false, "Error: COM Port only [1..12]  >> 0 ???\r\n", 0},
                      PortCase{"-1", false, "Error: COM Port only [1..12]  >>-1 ???\r\n", -1},
                      PortCase{"99", false, "Error: COM Port only [1..12]  >>99 ???\r\n", 99},
                      PortCase{"-9", false, "Error: COM Port only [1..12]  >>-9 ???\r\n", -9},
                      PortCase{"5 ", false, kNoValue, 0}, PortCase{"0x5", false, kNoValue, 0},
                      PortCase{"a", false, kNoValue, 0}, PortCase{"1a", false, kNoValue, 0},
                      PortCase{"6x", false, kNoValue, 0}, PortCase{"$", false, kNoValue, 0},
                      PortCase{"", false, kNoValue, 0}, PortCase{"??", false, kNoValue, 0},
                      PortCase{"/?", false, kNoValue, 0}));

// COMPLAUSI keeps the port text, cut to two characters, in TMPSTR. With only the program's name,
// or no items at all, it refuses without printing anything.
TEST(PortCheck, KeepsThePortTextAndIsSilentWithoutArguments) {
  Arguments({"123", "8"});
  COMPLAUSI();
  EXPECT_EQ(ProgramState().TMPSTR, "12");

  SetArgumentList({"kestrani"}, "");
  RecordedOutput().clear();
  EXPECT_FALSE(COMPLAUSI());
  SetArgumentList({}, "");
  EXPECT_FALSE(COMPLAUSI());
  EXPECT_EQ(RecordedOutput(), "");
}

struct AddressCase {
  std::string text;
  bool accepted;
  std::string line;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << Printable(c.text);
}

class AddressCheckTest : public ::testing::TestWithParam<AddressCase> {};

// Port 6 and message x are valid, so only the address text decides the outcome.
TEST_P(AddressCheckTest, PrintsItsLineOrStaysSilent) {
  Arguments({"6", GetParam().text, "x"});
  EXPECT_EQ(ADRPLAUSI(), GetParam().accepted);
  EXPECT_EQ(RecordedOutput(), GetParam().line);
}

std::string Valid(const char* number) {
  return std::string("Adress is valid: ") + number + " [0000008..2097151]\r\n";
}
const std::string kWrong = "Error: Adress is wrong: 0\r\n";

// Valid addresses run from 8 to 2097151 (0x1FFFFF) and print without leading zeros. A number
// outside that range is refused silently, "$FFFFFFFF" included. Text that is no number, empty text
// and a decimal too long to read print the wrong-address line.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressCheckTest,
    ::testing::Values(AddressCase{"1234567", true, Valid("1234567")},
                      AddressCase{"8", true, Valid("8")}, AddressCase{"0000008", true, Valid("8")},
                      AddressCase{"00000008", true, Valid("8")},
                      AddressCase{"2097151", true, Valid("2097151")},
                      AddressCase{"$1FFFFF", true, Valid("2097151")},
                      AddressCase{"+8", true, Valid("8")}, AddressCase{" 8", true, Valid("8")},
                      // Outside 8..2097151: no line at all.
                      AddressCase{"2097152", false, ""}, AddressCase{"7", false, ""},
                      AddressCase{"-8", false, ""}, AddressCase{"$FFFFFFFF", false, ""},
                      // No number.
                      AddressCase{"8a", false, kWrong}, AddressCase{"", false, kWrong},
                      AddressCase{"99999999999", false, kWrong}));

// With no second argument, ADRPLAUSI refuses and prints nothing.
TEST(AddressCheck, IsSilentWithoutAnAddress) {
  Arguments({"6"});
  EXPECT_FALSE(ADRPLAUSI());
  EXPECT_EQ(RecordedOutput(), "");
}

const std::string kBanner =
    "\r\nKestrani for Dovarix by Halvstrom Vers 1.0 250725\r\n"
    "Kestrani ? = for more info\r\n";
const std::string kHelp =
    "-----------------------------------------\r\n"
    "First plug in the the cable into USB Port\r\n"
    "or COM-Port will not be able to use\r\n"
    "Kestrani <Comport-Nr[1..12]> <valid adress> <MSG> -> finish with RETURN-Key\r\n"
    "Example = Kestrani 6 1234567 Nice try\r\n";

struct ParamCase {
  std::vector<std::string> items;  // the whole argument list, the program's name first
  bool goesOn;                     // PARAMCHECK's result: the run goes on to the checks
  std::string output;
};

// The banner without arguments and for --version, the help for ?, --help and -h whatever
// follows; anything else, near misses included, goes on silently, and so does a list without
// even the program's name.
const ParamCase kParamCases[] = {
    {{"kestrani"}, false, kBanner},
    {{"kestrani", "?"}, false, kHelp},
    {{"kestrani", "?", "6", "1234567", "x"}, false, kHelp},
    {{"kestrani", "--help", "6"}, false, kHelp},
    {{"kestrani", "-h", "6"}, false, kHelp},
    {{"kestrani", "--version"}, false, kBanner},
    {{"kestrani", "??"}, true, ""},
    {{"kestrani", "/?"}, true, ""},
    {{"kestrani", "6"}, true, ""},
    {{"kestrani", "--HELP"}, true, ""},
    {{"kestrani", "-help"}, true, ""},
    {{"kestrani", "--h"}, true, ""},
    {{"kestrani", "-V"}, true, ""},
    {{"kestrani", "--versio"}, true, ""},
    {{}, true, ""},
};

// SCOPED_TRACE names the items of a failing case. The state and output are reset inside the loop
// because every case shares them, and an empty list also gets an empty path.
TEST(ParamCheck, BannerWithoutArgumentsHelpForQuestionMark) {
  for (const ParamCase& c : kParamCases) {
    std::string shown;
    for (const std::string& item : c.items) shown += Printable(item) + " ";
    SCOPED_TRACE(shown.empty() ? "no item at all" : shown);
    SetArgumentList(c.items, c.items.empty() ? "" : "/usr/bin/kestrani");
    ProgramState() = TProgramState{};
    RecordedOutput().clear();
    EXPECT_EQ(PARAMCHECK(), c.goesOn);
    EXPECT_EQ(RecordedOutput(), c.output);
  }
}

}  // namespace
