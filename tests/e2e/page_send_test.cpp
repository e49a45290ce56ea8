// The page send: every line of a run on the terminal, the frame as the simulator received it,
// byte for byte, and a port that does not exist or is held. The piped runs are those of the
// native program and, under Wine, of kestrani.exe (launcher.h).

#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/job.h"

namespace e2e {
namespace {

constexpr int kCols = 80;

const std::vector<std::string> kArgs = {"6", "1234567", "Nice", "try"};

// How a line longer than the terminal's width lies on the screen: cut at every 80 cells, and a
// line that fills its last row exactly followed by an empty row; trailing blanks trimmed.
std::vector<std::string> Wrapped(const std::string& utf8) {
  std::vector<std::string> rows(1);
  int cells = 0;
  for (char i : utf8) {
    const auto byte = static_cast<unsigned char>(i);
    if ((byte & 0xC0) != 0x80) {  // a character starts here
      if (cells == kCols) {
        rows.emplace_back();
        cells = 0;
      }
      ++cells;
    }
    rows.back().push_back(i);
  }
  if (cells == kCols) rows.emplace_back();
  for (auto& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

// A text of `length` characters that shows where it was cut: digits and letters in turn.
std::string Pattern(std::size_t length) {
  const std::string symbols = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text.push_back(symbols[i % symbols.size()]);
  return text;
}

TEST(PageSendTest, TypicalRunShowsEveryLineAndSendsTheFrame) {
  Job job({}, {"6", "1234567", "Nice", "try"});
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText("hit Enter"));
  EXPECT_EQ(job.term.usedRows(), (std::vector<std::string>{
                                     "Using now: COM6",
                                     "Adress is valid: 1234567 [0000008..2097151]",
                                     "MSG: Nice try",
                                     "Status: 20, WriteCount: 20",
                                     "Waiting for answer after sending",
                                     "End of msg OK",
                                     "hit Enter",
                                 }))
      << job.term.dump();
  EXPECT_EQ(job.term.cursor(), (CursorPosition{6, 10}));
  ASSERT_TRUE(job.sim.waitForReceived(20)) << job.term.dump();
  EXPECT_EQ(Hex(job.sim.received()), Hex(Frame("1234567", "Nice try ")));

  job.term.type("\r");
  ExpectEnd(job.term, 0);
  EXPECT_EQ(job.term.cursor(), (CursorPosition{7, 0}));
}

// The address field and the message as the frame carries them, and as the screen shows them.
struct FrameCase {
  const char* name;
  std::vector<std::string> words;  // address and message words, as typed (UTF-8)
  std::string addressShown;
  std::string messageShown;  // the "MSG: " line's text (UTF-8)
  std::string frame;
};

// Names the case in test listings, in place of its bytes.
void PrintTo(const FrameCase& c, std::ostream* out) {
  *out << c.name;
}

const std::string kWord243 = Pattern(243);
const std::string kWord244 = Pattern(244);

const FrameCase kFrameCases[] = {
    {"AddressWithPlusSign", {"+8", "x"}, "8", "x ", Frame("0000008", "x ")},
    {"AddressInHex", {"$1FFFFF", "x"}, "2097151", "x ", Frame("2097151", "x ")},
    {"AddressOfEightDigits", {"00000008", "x"}, "8", "x ", Frame("0000008", "x ")},
    {"Umlauts",
     {"1234567", "Grüße", "€"},
     "1234567",
     "Grüße € ",
     Frame("1234567",
           "Gr\xFC\xDF"
           "e \x80 ")},
    {"MessageFillsTheFrame",
     {"1234567", kWord243},
     "1234567",
     kWord243 + " ",
     Frame("1234567", kWord243 + " ")},
    {"MessageCutToFit", {"1234567", kWord244}, "1234567", kWord244, Frame("1234567", kWord244)},
};

class FrameTest : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, FrameAndScreenCarryTheAddressAndMessage) {
  const FrameCase& c = GetParam();
  Job job({}, Join<std::string>({"6"}, c.words));
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText("hit Enter"));
  const std::string count = std::to_string(c.frame.size());
  const auto expected =
      Join(Join<std::string>(
               {"Using now: COM6", "Adress is valid: " + c.addressShown + " [0000008..2097151]"},
               Wrapped("MSG: " + c.messageShown)),
           {"Status: " + count + ", WriteCount: " + count, "Waiting for answer after sending",
            "End of msg OK", "hit Enter"});
  EXPECT_EQ(job.term.usedRows(), expected) << job.term.dump();
  ASSERT_TRUE(job.sim.waitForReceived(c.frame.size())) << job.term.dump();
  EXPECT_EQ(Hex(job.sim.received()), Hex(c.frame));
  job.term.type("\r");
  ExpectEnd(job.term, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, FrameTest, testing::ValuesIn(kFrameCases),
                         [](const testing::TestParamInfo<FrameCase>& info) {
                           return std::string(info.param.name);
                         });

// Every byte value an argument can hold reaches the frame as the conversion from UTF-8 to
// Windows-1252 gives it. The screen is not looked at: control bytes move its cursor about.
struct ByteCase {
  const char* name;
  std::string typed;                // one argument, as the shell hands it over
  std::string sent;                 // the same argument in the frame
  const char* wineLimit = nullptr;  // why Wine cannot show it, if it cannot
};

// Names the case in test listings, in place of its bytes.
void PrintTo(const ByteCase& c, std::ostream* out) {
  *out << c.name;
}

ByteCase AsciiBytes() {
  std::string all;
  for (int byte = 0x01; byte <= 0x7F; ++byte) all.push_back(static_cast<char>(byte));
  return {"Ascii", all, all, kWineQuoteInAnArgument};
}

// The same without the double quote, which a Windows command line cannot carry inside an item.
ByteCase AsciiBytesButTheQuote() {
  std::string all;
  for (int byte = 0x01; byte <= 0x7F; ++byte) {
    if (byte != '"') all.push_back(static_cast<char>(byte));
  }
  return {"AsciiButTheQuote", all, all};
}

// Each character that Windows-1252 places at 0x80..0xFF, typed in UTF-8.
ByteCase Windows1252Characters() {
  const char32_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                             0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  ByteCase c{"Windows1252", "", ""};
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char32_t cp = byte < 0xA0 ? high[byte - 0x80] : static_cast<char32_t>(byte);
    if (cp == 0) continue;
    if (cp < 0x800) {
      c.typed.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    } else {
      c.typed.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      c.typed.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    }
    c.typed.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    c.sent.push_back(static_cast<char>(byte));
  }
  return c;
}

// Bytes 0x80..0xFF one after another are no UTF-8 at all: they pass unchanged.
ByteCase RawHighBytes() {
  std::string all;
  for (int byte = 0x80; byte <= 0xFF; ++byte) all.push_back(static_cast<char>(byte));
  return {"RawHighBytes", all, all, kWineInvalidUtf8};
}

const ByteCase kByteCases[] = {
    AsciiBytes(),
    AsciiBytesButTheQuote(),
    Windows1252Characters(),
    RawHighBytes(),
    {"NoPlaceInWindows1252", "\xCE\xA9-\xF0\x9F\x98\x80", "?-?",  // Omega, an emoji
     kWineBestFitCommandLine},
};

class ByteValueTest : public testing::TestWithParam<ByteCase> {};

TEST_P(ByteValueTest, ReachesTheFrameAsConverted) {
  const ByteCase& c = GetParam();
  Job job({"--silent"}, {"6", "1234567", c.typed});
  ASSERT_TRUE(job.sim.started());
  const std::string frame = Frame("1234567", c.sent + " ");
  ASSERT_TRUE(job.sim.waitForReceived(frame.size())) << job.term.dump();
  EXPECT_EQ(Hex(job.sim.received()), Hex(frame));
  ASSERT_TRUE(job.term.waitForText("Waiting for answer after sending"));
  job.term.type("\r");
  ExpectEnd(job.term, 3);  // the silent transmitter never confirmed
}

// The same bytes from a piped run, whose end of input is the Enter of the prompt.
class PipedByteValueTest : public testing::TestWithParam<ByteCase> {};

TEST_P(PipedByteValueTest, ReachesTheFrameAsConverted) {
  const ByteCase& c = GetParam();
  if (Piped().underWine() && c.wineLimit != nullptr) GTEST_SKIP() << c.wineLimit;
  Simulator sim(kSimulatorProgram, PipedSimulator({"--silent"}));
  ASSERT_TRUE(sim.started());
  PipedOptions options;
  options.env = Join(Piped().portVariables(sim), {{"KESTRANI_ANSWER_WAIT", "200"}});
  const PipedResult run = Piped().run({"6", "1234567", c.typed}, options);
  EXPECT_EQ(run.status, 3) << run.errors;  // the silent transmitter never confirmed
  const std::string frame = Frame("1234567", c.sent + " ");
  ASSERT_TRUE(sim.waitForReceived(frame.size()));
  EXPECT_EQ(Hex(sim.received()), Hex(frame));
}

std::string ByteCaseName(const testing::TestParamInfo<ByteCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Bytes, ByteValueTest, testing::ValuesIn(kByteCases), ByteCaseName);
INSTANTIATE_TEST_SUITE_P(Bytes, PipedByteValueTest, testing::ValuesIn(kByteCases), ByteCaseName);

// Arguments typed in a legacy 8-bit locale reach the frame in Windows-1252 and the screen as
// their characters. Each locale is made for the test by localedef (package locales).
struct LocaleCase {
  const char* charmap;
  std::string typed;  // the argument's bytes in that character set
  std::string sent;   // the same argument in the frame
  std::string shown;  // the MSG: line, UTF-8
};

void PrintTo(const LocaleCase& c, std::ostream* out) {
  *out << c.charmap;
}

const LocaleCase kLocaleCases[] = {
    // The euro sign is 0xA4 in ISO-8859-15 and 0x80 in Windows-1252; 0xA6 is S with caron.
    {"ISO-8859-15", "\xA4 5 K\xE4se \xA6", "\x80 5 K\xE4se \x8A", "MSG: \u20AC 5 K\u00E4se \u0160"},
    // 0xA4 is the currency sign in ISO-8859-1, the same byte in Windows-1252; 0x85 is a C1
    // control there, with no place in Windows-1252.
    {"ISO-8859-1", "\xA4 \xFC\x85", "\xA4 \xFC?", "MSG: \u00A4 \u00FC?"},
    {"CP1252", "\x80 \x9C", "\x80 \x9C", "MSG: \u20AC \u0153"},
};

class LegacyLocaleTest : public testing::TestWithParam<LocaleCase> {};

TEST_P(LegacyLocaleTest, ArgumentReachesTheFrameInWindows1252) {
  const LocaleCase& c = GetParam();
  TempDir locales;
  const std::string name = std::string("de_DE.") + c.charmap;
  const auto made =
      RunPiped("/usr/bin/localedef", {"-i", "de_DE", "-f", c.charmap, locales.file(name)});
  ASSERT_FALSE(ReadFileBytes(locales.file(name + "/LC_CTYPE")).empty())
      << "localedef could not make " << name
      << " (scripts/install-deps installs locales): " << made.errors;

  TerminalOptions options;
  options.lang = name;
  options.env = {{"LOCPATH", locales.path()}};
  Job job({"--silent"}, {"6", "1234567", c.typed}, options);
  ASSERT_TRUE(job.sim.started());
  const std::string frame = Frame("1234567", c.sent + " ");
  ASSERT_TRUE(job.sim.waitForReceived(frame.size())) << job.term.dump();
  EXPECT_EQ(Hex(job.sim.received()), Hex(frame));
  ASSERT_TRUE(job.term.waitForText("Waiting for answer after sending"));
  EXPECT_EQ(job.term.row(2), c.shown) << job.term.dump();
  job.term.type("\r");
  ExpectEnd(job.term, 3);  // the silent transmitter never confirmed
}

INSTANTIATE_TEST_SUITE_P(Charmaps, LegacyLocaleTest, testing::ValuesIn(kLocaleCases),
                         [](const testing::TestParamInfo<LocaleCase>& info) {
                           std::string name;
                           for (const char* p = info.param.charmap; *p != 0; ++p) {
                             if (*p != '-') name.push_back(*p);
                           }
                           return name;
                         });

TEST(PageSendTest, PortThatDoesNotExistEndsWithExitStatus1) {
  TempDir dir;
  TerminalOptions options;
  options.env = {{"KESTRANI_COM7", dir.file("missing")}};
  Terminal term(kProgram, {"7", "1234567", "Nice", "try"}, options);
  ASSERT_TRUE(term.waitForText("hit Enter"));
  // The reason stands on the same screen, after the line it explains.
  std::string reason;
  EXPECT_TRUE(ReasonBetween(term.usedRows(),
                            {
                                "Using now: COM7",
                                "Adress is valid: 1234567 [0000008..2097151]",
                                "MSG: Nice try",
                                "Status: 0, WriteCount: 20",
                                "Error: unable to send",
                            },
                            {"hit Enter"}, reason))
      << term.dump();
  EXPECT_EQ(reason.rfind("kestrani: COM7: no such device " + dir.file("missing") +
                             " (No such file or directory); ",
                         0),
            0u)
      << reason;
  const int promptRow = static_cast<int>(term.usedRows().size()) - 1;
  EXPECT_EQ(term.cursor(), (CursorPosition{promptRow, 10}));
  EXPECT_TRUE(term.running()) << "the prompt does not wait for Enter";
  term.type("\r");
  ExpectEnd(term, 1);
  EXPECT_EQ(term.cursor(), (CursorPosition{promptRow + 1, 0}));
}

// Quoted arguments keep their blanks: " 7" is port 7, and the message keeps its double blank.
// The port does not exist: nothing is sent, and the end of the input ends the prompt.
TEST(PipedPageSendTest, PortThatDoesNotExistEndsWithExitStatus1) {
  PipedOptions options;
  options.env = Piped().missingPort(7);
  options.input = "";
  const PipedResult run = Piped().run({" 7", "1234567", "Nice  try"}, options);
  EXPECT_EQ(run.output,
            "Using now: COM7\r\nAdress is valid: 1234567 [0000008..2097151]\r\n"
            "MSG: Nice  try \r\nStatus: 0, WriteCount: 21\r\nError: unable to send\r\n"
            "hit Enter \r\n");
  EXPECT_EQ(run.status, 1) << run.errors;
}

// While one run waits for the answer on the port, a second run whose wait for the port is
// shorter than that cannot use it: it sends nothing and ends with status 1, and the first run
// ends as it would alone.
TEST(PipedPageSendTest, SecondRunOnAHeldPortCannotSend) {
  if (Piped().underWine()) GTEST_SKIP() << kWineSecondOpen;
  Simulator sim(kSimulatorProgram, PipedSimulator({"--silent"}));
  ASSERT_TRUE(sim.started());
  PipedOptions options;
  options.env = Join(Piped().portVariables(sim), {{"KESTRANI_ANSWER_WAIT", "6000"}});
  PipedResult first;
  std::thread holder([&] { first = Piped().run(kArgs, options); });
  const std::string frame = Frame("1234567", "Nice try ");
  const bool sent = sim.waitForReceived(frame.size(), kDeadline + Piped().startAllowance());
  PipedOptions secondOptions = options;
  secondOptions.env.emplace_back("KESTRANI_PORT_WAIT", "500");
  const PipedResult second = sent ? Piped().run(kArgs, secondOptions) : PipedResult{};
  holder.join();
  ASSERT_TRUE(sent);
  EXPECT_EQ(first.status, 3) << first.errors;
  EXPECT_EQ(second.output,
            "Using now: COM6\r\nAdress is valid: 1234567 [0000008..2097151]\r\n"
            "MSG: Nice try \r\nStatus: 0, WriteCount: 20\r\nError: unable to send\r\n"
            "hit Enter \r\n");
  EXPECT_EQ(second.status, 1) << second.errors;
  EXPECT_EQ(Hex(sim.received()), Hex(frame)) << "the second run wrote to the port";
}

// A closed standard descriptor must not become the port: the console's lines would go out on
// the line, or the answer would be read as keys.
struct ClosedCase {
  const char* name;
  const char* redirections;
  const char* outputEnd;            // what standard output ends with, or nullptr when it is closed
  const char* wineLimit = nullptr;  // why Wine cannot show it, if it cannot
};

void PrintTo(const ClosedCase& c, std::ostream* out) {
  *out << c.name;
}

const ClosedCase kClosedCases[] = {
    {"OutputClosed", ">&-", nullptr},
    // The end of the input is no key in the wait: the answer is waited for and shown.
    {"InputClosed", "<&-", "Waiting for answer after sending\r\nEnd of msg OK\r\nhit Enter \r\n"},
    {"BothClosed", "<&- >&-", nullptr, kWineBothStandardDescriptorsClosed},
};

class PipedClosedDescriptorTest : public testing::TestWithParam<ClosedCase> {};

TEST_P(PipedClosedDescriptorTest, KeepsTheLineToTheFrame) {
  const ClosedCase& c = GetParam();
  if (Piped().underWine() && c.wineLimit != nullptr) GTEST_SKIP() << c.wineLimit;
  Simulator sim(kSimulatorProgram, PipedSimulator());
  ASSERT_TRUE(sim.started());
  PipedOptions options;
  options.env = Piped().portVariables(sim);
  options.input = "";
  options.timeout += Piped().startAllowance();
  const PipedResult run = RunPiped(
      "/bin/sh",
      Join<std::string>({"-c", std::string("exec \"$@\" 6 1234567 hi ") + c.redirections, "sh"},
                        Piped().command()),
      options);
  EXPECT_EQ(run.status, 0) << run.errors;
  if (c.outputEnd == nullptr) {
    // With standard output closed the lines go nowhere: none reaches the pipe, and only the
    // frame reaches the port (checked below).
    EXPECT_EQ(run.output, "");
  } else {
    const std::string end = c.outputEnd;
    EXPECT_EQ(run.output.substr(run.output.size() - std::min(run.output.size(), end.size())), end)
        << run.output;
  }
  ASSERT_TRUE(sim.waitForReceived(14));
  EXPECT_EQ(Hex(sim.received()), Hex(Frame("1234567", "hi ")));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, PipedClosedDescriptorTest, testing::ValuesIn(kClosedCases),
                         [](const testing::TestParamInfo<ClosedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
