// Why a page could not go, and the trace of the wire: standard output keeps exactly the lines it
// had, and standard error, caught apart, says why in one line each, starting with "kestrani: ".
// The page is "Nice try " to 1234567 on port 6 unless a case says otherwise. The cases of the
// suite PipedReasonTest run for kestrani.exe under Wine as well (launcher.h), where the reasons
// carry the messages of Windows.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/e2e/flock_holder.h"
#include "tests/e2e/job.h"
#include "tests/support/pattern.h"
#include "tests/support/pty_pair.h"

namespace e2e {
namespace {

const std::vector<std::string> kArgs = {"6", "1234567", "Nice", "try"};

// Standard output of a run whose port could not be used, as it has always been.
const std::string kNotSentOutput =
    "Using now: COM6\r\n"
    "Adress is valid: 1234567 [0000008..2097151]\r\n"
    "MSG: Nice try \r\n"
    "Status: 0, WriteCount: 20\r\n"
    "Error: unable to send\r\n"
    "hit Enter \r\n";

const std::string kWaitOutput =
    "Using now: COM6\r\n"
    "Adress is valid: 1234567 [0000008..2097151]\r\n"
    "MSG: Nice try \r\n"
    "Status: 20, WriteCount: 20\r\n"
    "Waiting for answer after sending\r\n";

const std::string kSentOutput = kWaitOutput + "End of msg OK\r\nhit Enter \r\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The program with its standard input kept open for `seconds` (so that a wait lasts that long)
// and then ended; standard output and error are caught apart.
PipedResult RunWithInputOpenFor(int seconds, const Environment& env) {
  PipedOptions options;
  options.env = env;
  std::vector<std::string> args = {"-c", "sleep " + std::to_string(seconds) + R"( | "$0" "$@")",
                                   kProgram};
  args.insert(args.end(), kArgs.begin(), kArgs.end());
  return RunPiped("/bin/sh", args, options);
}

PipedResult RunNotSent(const std::string& device) {
  PipedOptions options;
  options.env = {{"KESTRANI_COM6", device}};
  return RunPiped(kProgram, kArgs, options);
}

// --- Ports that cannot be used ---------------------------------------------------------------

TEST(OpenReasonTest, MissingDeviceIsNamedWithTheWayToNameAnother) {
  TempDir dir;
  const std::string device = dir.file("missing");
  const PipedResult run = RunNotSent(device);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, kNotSentOutput);
  ASSERT_EQ(Lines(run.errors).size(), 1u) << run.errors;
  const std::string start =
      "kestrani: COM6: no such device " + device + " (No such file or directory); ";
  EXPECT_EQ(run.errors.rfind(start, 0), 0u) << run.errors;
  const std::string rest = run.errors.substr(std::min(start.size(), run.errors.size()));
  EXPECT_TRUE(rest.rfind("no serial device is present", 0) == 0 ||
              rest.rfind("serial devices present: ", 0) == 0)
      << run.errors;
  EXPECT_NE(rest.find("; name "), std::string::npos) << run.errors;
  EXPECT_NE(rest.find(" with KESTRANI_COM6=<device>"), std::string::npos) << run.errors;
}

TEST(OpenReasonTest, FilesThatAreNoTerminalAreNamedAndLeftAsTheyWere) {
  TempDir dir;
  const std::string file = dir.file("not-a-port");
  const std::string content = "precious bytes\n";
  { std::ofstream(file, std::ios::binary) << content; }
  const struct {
    std::string device;
    std::string kind;
  } cases[] = {
      {file, "a regular file"},
      {dir.path(), "a directory"},
      {"/dev/null", "a character device that is no terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const PipedResult run = RunNotSent(c.device);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, kNotSentOutput);
    EXPECT_EQ(run.errors,
              "kestrani: COM6: " + c.device + " is not a terminal device but " + c.kind + "\n");
  }
  EXPECT_EQ(ReadFileBytes(file), content);
}

// Without a wait for the port (port_wait_test.cpp has the wait), the holder is named at once.
TEST(OpenReasonTest, PortHeldByAnotherProcessNamesIt) {
  Simulator sim(kSimulatorProgram);
  ASSERT_TRUE(sim.started());
  FlockHolder holder(sim.device());
  ASSERT_TRUE(holder.holding());
  PipedOptions options;
  options.env = {{"KESTRANI_COM6", sim.device()}, {"KESTRANI_PORT_WAIT", "0"}};
  const PipedResult run = RunPiped(kProgram, kArgs, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, kNotSentOutput);
  EXPECT_EQ(run.errors,
            "kestrani: COM6: " + sim.device() + " is in use by another program: process " +
                std::to_string(holder.pid()) + " (" + ProcessName(holder.pid()) + ")\n");
}

// A device of the group dialout, opened by the user nobody, who is in no group at all.
TEST(OpenReasonTest, DeviceOfAnotherGroupNamesTheGroupAndWhatToDo) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to hand the device to a group and drop to nobody";
  const std::string setpriv = "/usr/bin/setpriv";
  if (access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << setpriv << " (util-linux)";
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout on this system";
  const PtyPair pty = OpenPtyPair();
  ASSERT_TRUE(pty.Valid());
  const std::string& device = pty.device;
  ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(device.c_str(), 0660), 0);

  PipedOptions options;
  options.env = {{"KESTRANI_COM6", device}};
  std::vector<std::string> args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", kProgram};
  args.insert(args.end(), kArgs.begin(), kArgs.end());
  const PipedResult run = RunPiped(setpriv, args, options);
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_EQ(run.output, kNotSentOutput);
  EXPECT_EQ(run.errors, "kestrani: COM6: permission denied on " + device +
                            " (Permission denied): it belongs to group dialout, mode crw-rw----, "
                            "and user nobody is not in that group; add the user to group dialout "
                            "(e.g. sudo usermod -aG dialout nobody) and log in again\n");
}

// --- The port hangs up during the wait -------------------------------------------------------

TEST(HangUpReasonTest, SaidOnceWhenItHappens) {
  Simulator sim(kSimulatorProgram, {"--once", "--silent"});
  ASSERT_TRUE(sim.started());
  const PipedResult run = RunWithInputOpenFor(2, {sim.portVariable(6)});
  EXPECT_EQ(run.status, 3);  // sent, never confirmed
  EXPECT_EQ(run.output, kWaitOutput + "hit Enter \r\n");
  EXPECT_EQ(run.errors, "kestrani: COM6: " + sim.device() +
                            " hung up during the wait for the answer (adapter pulled out, or the "
                            "other end of the line closed)\n");
}

// --- Reasons and trace of a piped run, natively and under Wine --------------------------------

// What standard error holds, as POSIX extended regular expressions, its line ends (CR LF under
// Wine) taken as LF: `lines` one line for each, in order, and nothing else; or, for a trace, only
// lines of the trace, a line for each of `lines` among them.
struct ErrorLines {
  std::vector<std::string> lines;
  bool trace = false;
};

struct PipedReasonCase {
  const char* name;
  std::vector<std::string> args;
  int port;                         // 6 is a simulator's; any other has no device
  Environment env;                  // more variables for the run
  std::vector<std::string> output;  // standard output, each line ending CR LF
  int status;
  ErrorLines native;
  ErrorLines wine;  // with the messages of Windows itself
};

void PrintTo(const PipedReasonCase& c, std::ostream* out) {
  *out << c.name;
}

// The steps and bytes of a page's trace that either system shows, after the line that opens the
// port.
ErrorLines TraceAfterOpen(const std::string& openLine) {
  return {{openLine, R"( write 20 bytes: 20 written$)",
           R"( 19 52 31 32 33 34 35 36 37 8a 4e 69  \.R1234567\.Ni$)", R"( read 3 bytes)",
           R"( close$)"},
          true};
}

const PipedReasonCase kPipedReasonCases[] = {
    // Quoted arguments keep their blanks: " 7" is port 7, and the message keeps its double
    // blank. Wine opens the port of its table that leads nowhere, and its settings fail: the
    // reason carries the system's message.
    {"PortWithoutDevice",
     {" 7", "1234567", "Nice  try"},
     7,
     {},
     {"Using now: COM7", "Adress is valid: 1234567 [0000008..2097151]", "MSG: Nice  try ",
      "Status: 0, WriteCount: 21", "Error: unable to send", "hit Enter "},
     1,
     {{R"(^kestrani: COM7: no such device /nonexistent/kestrani-port )"
       R"(\(No such file or directory\); .+$)"}},
     {{R"(^kestrani: COM7: .+ \(system error [0-9]+: .+\)$)"}}},
    // A port that Wine has not at all (none of its table's, nor one it found on this machine) is
    // said plainly as no such port; natively every port name has a device, here one that is not
    // there.
    {"PortTheSystemHasNot",
     {"12", "1234567", "Nice", "try"},
     12,
     {},
     {"Using now: COM12", "Adress is valid: 1234567 [0000008..2097151]", "MSG: Nice try ",
      "Status: 0, WriteCount: 20", "Error: unable to send", "hit Enter "},
     1,
     {{R"(^kestrani: COM12: no such device /nonexistent/kestrani-port )"
       R"(\(No such file or directory\); .+$)"}},
     {{R"(^kestrani: COM12: no such port \(system error 2: .+\)$)"}}},
    // The trace goes to standard error; standard output stays as it is. The port is opened by
    // its device natively, by the Windows name of the port under Wine.
    {"TraceOnStandardError",
     {"6", "1234567", "Nice", "try"},
     6,
     {{"KESTRANI_TRACE", "1"}},
     Join(SendLines("1234567", "Nice try ", 20), {"End of msg OK", "hit Enter "}),
     0,
     TraceAfterOpen(R"( open COM6 /dev/pts/[0-9]+$)"),
     TraceAfterOpen(R"( open COM6 \\\\\.\\COM6$)")},
};

bool Matches(const std::string& line, const std::string& pattern) {
  return SearchPattern(line, pattern);
}

void ExpectErrorLines(const std::string& errors, const ErrorLines& expected) {
  std::string text = errors;
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  const std::vector<std::string> lines = Lines(text);
  if (expected.trace) {
    for (const std::string& line : lines) {
      EXPECT_TRUE(Matches(line, "^kestrani: trace ")) << "a line that is no trace line: " << line;
    }
    for (const std::string& pattern : expected.lines) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& line) { return Matches(line, pattern); }))
          << "no line matching " << pattern << " in\n"
          << text;
    }
    return;
  }
  ASSERT_EQ(lines.size(), expected.lines.size()) << text;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_TRUE(Matches(lines[k], expected.lines[k]))
        << "line " << k + 1 << " does not match " << expected.lines[k] << ":\n"
        << lines[k];
  }
}

class PipedReasonTest : public testing::TestWithParam<PipedReasonCase> {};

// Enter comes once the prompt is there, as a person would type it.
TEST_P(PipedReasonTest, StandardOutputAsAlwaysAndWhyOnStandardError) {
  const PipedReasonCase& c = GetParam();
  std::optional<Simulator> sim;
  PipedOptions options;
  if (c.port == 6) {
    sim.emplace(kSimulatorProgram, PipedSimulator());
    ASSERT_TRUE(sim->started());
    options.env = Piped().portVariables(*sim);
  } else {
    options.env = Piped().missingPort(c.port);
  }
  options.env = Join(options.env, c.env);
  options.input = "\r\n";
  options.inputAfter = "hit Enter ";
  const PipedResult run = Piped().run(c.args, options);
  std::string output;
  for (const std::string& line : c.output) output += line + "\r\n";
  EXPECT_EQ(run.output, output);
  EXPECT_EQ(run.status, c.status) << run.errors;
  ExpectErrorLines(run.errors, Piped().underWine() ? c.wine : c.native);
}

INSTANTIATE_TEST_SUITE_P(Reasons, PipedReasonTest, testing::ValuesIn(kPipedReasonCases),
                         [](const testing::TestParamInfo<PipedReasonCase>& info) {
                           return std::string(info.param.name);
                         });

// --- The trace ---------------------------------------------------------------------------------

// The trace of a typical page: every step once, in order, and the bytes of both ways.
void ExpectTypicalTrace(const std::string& trace, const std::string& device) {
  // After "kestrani: trace ": a step has the time in ten columns, the bytes 11 blanks, then the
  // hex column (three columns a byte) and the printable one.
  const std::string tag = "kestrani: trace ";
  const std::size_t hexColumns = std::size_t{12} * 3;
  std::vector<std::string> steps;
  std::vector<std::string> byteLines;
  for (const std::string& line : Lines(trace)) {
    ASSERT_EQ(line.rfind(tag, 0), 0u) << "not a trace line: " << line;
    const std::string rest = line.substr(tag.size());
    if (rest.rfind(std::string(11, ' '), 0) == 0) {
      std::string hex = rest.substr(11, hexColumns);
      hex.erase(hex.find_last_not_of(' ') + 1);
      byteLines.push_back(hex + " | " + rest.substr(std::min(rest.size(), 11 + hexColumns + 1)));
    } else {
      ASSERT_GT(rest.size(), 11u) << line;
      EXPECT_EQ(rest[6], '.') << "milliseconds with three decimals: " << line;
      steps.push_back(rest.substr(11));
    }
  }
  const std::vector<std::string> expectedSteps = {
      "open COM6 " + device,
      "lock (flock) done; a pseudo-terminal: no TIOCEXCL",
      "set 9600 8N1, no flow control, raw",
      "read back 9600 8N1, no flow control, raw",
      "modem lines: DTR and RTS off, none on this device",
      "purge input done",
  };
  ASSERT_GE(steps.size(), expectedSteps.size()) << trace;
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 6), expectedSteps) << trace;
  const auto has = [&](const std::string& wanted) {
    return std::find(steps.begin(), steps.end(), wanted) != steps.end();
  };
  for (const char* wanted : {"write 20 bytes: 20 written", "read 3 bytes", "drain done",
                             "purge output: left out on a pseudo-terminal"}) {
    EXPECT_TRUE(has(wanted)) << wanted << " in\n" << trace;
  }
  EXPECT_EQ(steps.back(), "close") << trace;
  EXPECT_EQ(byteLines, (std::vector<std::string>{
                           "19 52 31 32 33 34 35 36 37 8a 4e 69 | .R1234567.Ni",
                           "63 65 20 74 72 79 20 18 | ce try .",
                           "19 4f 4b | .OK",
                       }))
      << trace;
  for (const char c : trace) {
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << "a byte as itself: " << int(c);
  }
}

TEST(TraceTest, ToStandardErrorLeavesStandardOutputAsItWas) {
  Simulator sim(kSimulatorProgram);
  ASSERT_TRUE(sim.started());
  const PipedResult run = RunWithInputOpenFor(1, {sim.portVariable(6), {"KESTRANI_TRACE", "1"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, kSentOutput);
  ExpectTypicalTrace(run.errors, sim.device());
}

TEST(TraceTest, ToAFileIsAppendedAndPrivate) {
  Simulator sim(kSimulatorProgram);
  ASSERT_TRUE(sim.started());
  TempDir dir;
  const std::string file = dir.file("wire.log");
  const Environment env = {sim.portVariable(6), {"KESTRANI_TRACE", file}};
  const PipedResult first = RunWithInputOpenFor(1, env);
  EXPECT_EQ(first.output, kSentOutput);
  EXPECT_EQ(first.errors, "");
  ExpectTypicalTrace(ReadFileBytes(file), sim.device());
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  const std::string firstTrace = ReadFileBytes(file);
  const PipedResult second = RunWithInputOpenFor(1, env);
  EXPECT_EQ(second.output, kSentOutput);
  const std::string both = ReadFileBytes(file);
  ASSERT_EQ(both.rfind(firstTrace, 0), 0u) << "the first trace is kept";
  ExpectTypicalTrace(both.substr(firstTrace.size()), sim.device());
}

TEST(TraceTest, FileThatCannotBeOpenedIsRefusedAndThePageStillGoes) {
  Simulator sim(kSimulatorProgram);
  ASSERT_TRUE(sim.started());
  TempDir dir;
  const std::string file = dir.file("no-such-folder/wire.log");
  const PipedResult run = RunWithInputOpenFor(1, {sim.portVariable(6), {"KESTRANI_TRACE", file}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, kSentOutput);
  EXPECT_EQ(run.errors, "kestrani: trace: cannot open " + file +
                            " for appending (No such file or directory); no trace is written\n");
  ASSERT_TRUE(sim.waitForReceived(20));
  EXPECT_EQ(Hex(sim.received()), Hex(Frame("1234567", "Nice try ")));
}

// On the terminal the trace shares the screen: the program's own lines stay in their order, the
// prompt's cursor where the drawing model puts it, and no byte of the line shows as itself.
TEST(TraceTest, OnTheTerminalKeepsTheDrawingInStep) {
  TerminalOptions options;
  options.rows = 60;
  options.env.push_back({"KESTRANI_TRACE", "1"});
  Job job({}, kArgs, options);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText("hit Enter"));
  const std::vector<std::string> rows = job.term.usedRows();
  std::vector<std::string> own;
  for (const std::string& row : rows) {
    if (row.rfind("kestrani: trace ", 0) != 0) own.push_back(row);
  }
  EXPECT_EQ(own, Join(SendLines("1234567", "Nice try", 20), {"End of msg OK", "hit Enter"}))
      << job.term.dump();
  EXPECT_GT(rows.size(), own.size() + 10) << job.term.dump();
  EXPECT_EQ(job.term.cursor(), (CursorPosition{static_cast<int>(rows.size()) - 1, 10}));
  EXPECT_TRUE(job.term.waitForText(".R1234567.Ni", Duration{0}));
  EXPECT_EQ(job.term.propertyChanges(), std::vector<std::string>{});
  job.term.type("\r");
  ExpectEnd(job.term, 0);
}

}  // namespace
}  // namespace e2e
