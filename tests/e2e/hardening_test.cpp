// Hardening: under faults, bad input and hostile bytes the program keeps working, loses nothing,
// leaves no terminal or port broken and lets no byte from outside take over the terminal.
//
// Every case runs the real program under a pty with the simulator on its port 6; the page is
// "Nice try " to 1234567 unless a case says otherwise.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/serial.h"
#include "tests/e2e/job.h"
#include "tests/support/sanitized.h"

namespace e2e {
namespace {

const std::vector<std::string> kArgs = {"6", "1234567", "Nice", "try"};
const std::vector<std::string> kSent = SendLines("1234567", "Nice try", 20);
const int kPromptRow = static_cast<int>(kSent.size());

// The glyphs the console shows for bytes that must never reach the terminal as themselves.
const std::string kEscGlyph = "\xe2\x86\x90";     // 0x1B: U+2190
const std::string kCsiGlyph = "\xe2\x80\xba";     // 0x9B: U+203A, Windows-1252
const std::string kDelGlyph = "\xe2\x8c\x82";     // 0x7F: U+2302
const std::string kNulGlyph = " ";                // 0x00: a blank cell
const std::string kYDiaeresisGlyph = "\xc3\xbf";  // 0xFF: U+00FF

// Processor seconds a process has used so far (user and system), from /proc/<pid>/stat.
double ProcessorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t afterName = stat.rfind(')');
  if (afterName == std::string::npos) return -1;
  std::istringstream fields(stat.substr(afterName + 2));
  std::string field;
  // After the name: state (3), then fields 4..13, then utime (14) and stime (15).
  for (int k = 3; k <= 13; ++k) fields >> field;
  long long user = 0;
  long long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Peak resident memory of a running process in KiB (VmHWM), -1 when it cannot be read.
long PeakResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The full path of a program found on PATH; empty when there is none.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir;
    candidate += '/';
    candidate += name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Checks a condition every 10 ms until it holds or the deadline passes.
template <typename Condition>
bool WaitUntil(Condition condition, Duration timeout = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Reads from a descriptor until `count` bytes came or the deadline passed.
std::string ReadAtLeast(int fd, std::size_t count, Duration timeout = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  while (got.size() < count) {
    const auto left =
        std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  return got;
}

// valgrind's log without its notes on ioctls it has no wrapper for (TIOCEXCL, TIOCNXCL): each
// is a "Warning: noted but unhandled ioctl" line and two lines of advice.
std::string WithoutIoctlNotes(const std::string& log) {
  std::istringstream lines(log);
  std::string kept;
  std::string line;
  int adviceLeft = 0;
  while (std::getline(lines, line)) {
    if (line.find("Warning: noted but unhandled ioctl") != std::string::npos) {
      adviceLeft = 2;
    } else if (adviceLeft > 0) {
      --adviceLeft;
    } else {
      kept += line + "\n";
    }
  }
  return kept;
}

// --- Terminal settings after a signal ------------------------------------------------------

struct SignalCase {
  const char* name;
  int signal;
  bool atPrompt;  // else during the answer wait
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.name;
}

class SignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, PutsTheTerminalSettingsBack) {
  const SignalCase& c = GetParam();
  // SIGQUIT would leave a core file of the program behind.
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &core);
  Job job(c.atPrompt ? std::vector<std::string>{} : std::vector<std::string>{"--silent"}, kArgs);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText(c.atPrompt ? "hit Enter" : kSent.back()));
  // The program runs its terminal raw by now; else the check after the signal shows nothing.
  ASSERT_FALSE(SameSettings(job.term.settingsBefore(), job.term.settingsNow()));

  ASSERT_EQ(kill(job.term.pid(), c.signal), 0);
  ASSERT_TRUE(job.term.waitForExit());
  EXPECT_TRUE(SameSettings(job.term.settingsBefore(), job.term.settingsNow()));
}

INSTANTIATE_TEST_SUITE_P(Hardening, SignalTest,
                         testing::Values(SignalCase{"TermDuringWait", SIGTERM, false},
                                         SignalCase{"HupDuringWait", SIGHUP, false},
                                         SignalCase{"IntDuringWait", SIGINT, false},
                                         SignalCase{"QuitDuringWait", SIGQUIT, false},
                                         SignalCase{"TermAtPrompt", SIGTERM, true},
                                         SignalCase{"HupAtPrompt", SIGHUP, true}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Port faults ---------------------------------------------------------------------------

// The simulator hangs up right after the frame: the wait must sleep, not spin on the hang-up,
// and still end on a key.
TEST(PortFaultTest, HangUpDuringTheWaitCostsNoProcessorAndAKeyEndsIt) {
  Job job({"--once", "--silent"}, kArgs);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText(kSent.back()));
  // The device node goes away once the simulator has closed its side.
  ASSERT_TRUE(WaitUntil([&] { return access(job.sim.device().c_str(), F_OK) != 0; }))
      << "the simulator did not hang up";

  const double before = ProcessorSeconds(job.term.pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double used = ProcessorSeconds(job.term.pid()) - before;
  ASSERT_GE(before, 0);
  EXPECT_LT(used, 0.1) << "processor seconds used in 3 s of waiting on a hung-up port";

  job.term.type("\r");
  ExpectEnd(job.term, 3);  // the wait ended without the confirmation
  // The hang-up is said once, right when it happens.
  std::string reason;
  EXPECT_TRUE(ReasonBetween(job.term.usedRows(), kSent, {"hit Enter"}, reason)) << job.term.dump();
  EXPECT_EQ(reason, "kestrani: COM6: " + job.sim.device() +
                        " hung up during the wait for the answer (adapter pulled out, or the "
                        "other end of the line closed)");
}

// Another process holds the port: either through the link itself (SEROPEN, as a second
// kestrani would) or with a plain exclusive flock. The program must neither write to the port,
// nor read from it, nor change its settings.
enum class Holder { kLinkOpen, kFlock };

const char* HolderName(Holder holder) {
  return holder == Holder::kLinkOpen ? "HeldThroughTheLink" : "HeldByFlock";
}

void PrintTo(Holder holder, std::ostream* out) {
  *out << HolderName(holder);
}

class PortHolder {
 public:
  PortHolder(Holder kind, const std::string& device) {
    if (kind == Holder::kLinkOpen) {
      setenv("KESTRANI_COM6", device.c_str(), 1);
      handle_ = SEROPEN("COM6");
      unsetenv("KESTRANI_COM6");
      fd_ = handle_ != 0 ? static_cast<int>(kestrani::SerialWaitable(handle_)) : -1;
      return;
    }
    fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) return;
    // Settings of its own that the program's 9600 8N1 would overwrite.
    termios mine{};
    tcgetattr(fd_, &mine);
    cfmakeraw(&mine);
    cfsetspeed(&mine, B4800);
    mine.c_cflag |= CSTOPB;
    tcsetattr(fd_, TCSANOW, &mine);
    ownFd_ = true;
  }
  ~PortHolder() {
    if (handle_ != 0) SERCLOSE(handle_);
    if (ownFd_) close(fd_);
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  bool holding() const { return fd_ >= 0 && (handle_ != 0 || ownFd_); }
  int fd() const { return fd_; }
  termios settings() const {
    termios now{};
    tcgetattr(fd_, &now);
    return now;
  }

 private:
  TPortHandle handle_ = 0;
  int fd_ = -1;
  bool ownFd_ = false;
};

class PortHeldTest : public testing::TestWithParam<Holder> {};

TEST_P(PortHeldTest, CannotSendAndLeavesTheHolderAlone) {
  Simulator sim(kSimulatorProgram);
  ASSERT_TRUE(sim.started());
  PortHolder holder(GetParam(), sim.device());
  ASSERT_TRUE(holder.holding());
  const termios held = holder.settings();

  TerminalOptions options;
  options.env.push_back(sim.portVariable(6));
  Terminal term(kProgram, kArgs, options);
  ASSERT_TRUE(term.waitForText("hit Enter"));
  std::string reason;
  EXPECT_TRUE(ReasonBetween(term.usedRows(),
                            {
                                "Using now: COM6",
                                "Adress is valid: 1234567 [0000008..2097151]",
                                "MSG: Nice try",
                                "Status: 0, WriteCount: 20",
                                "Error: unable to send",
                            },
                            {"hit Enter"}, reason))
      << term.dump();
  // Both holders are this process.
  EXPECT_EQ(reason, "kestrani: COM6: " + sim.device() + " is in use by another program: process " +
                        std::to_string(getpid()) + " (" + ProcessName(getpid()) + ")");
  term.type("\r");
  ExpectEnd(term, 1);

  EXPECT_TRUE(SameSettings(held, holder.settings())) << "the holder's line settings";
  // The holder's own page goes through alone, and the whole answer comes back to it.
  const std::string page = Frame("0000008", "held ");
  ASSERT_EQ(write(holder.fd(), page.data(), page.size()), static_cast<ssize_t>(page.size()));
  ASSERT_TRUE(sim.waitForReceived(page.size()));
  EXPECT_EQ(Hex(sim.received()), Hex(page)) << "the simulator got bytes from the program";
  EXPECT_EQ(Hex(ReadAtLeast(holder.fd(), 3)), Hex("\x19OK"));
}

INSTANTIATE_TEST_SUITE_P(Hardening, PortHeldTest,
                         testing::Values(Holder::kLinkOpen, Holder::kFlock),
                         [](const testing::TestParamInfo<Holder>& info) {
                           return std::string(HolderName(info.param));
                         });

// Something that is no serial port is named as the port: refused, and left as it was.
TEST(PortFaultTest, RegularFileNamedAsThePortStaysUnchanged) {
  TempDir dir;
  const std::string path = dir.file("not-a-port");
  const std::string content = "precious bytes\n";
  { std::ofstream(path, std::ios::binary) << content; }
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  TerminalOptions options;
  options.env.push_back({"KESTRANI_COM6", path});
  Terminal term(kProgram, kArgs, options);
  ASSERT_TRUE(term.waitForText("hit Enter"));
  EXPECT_TRUE(term.waitForText("Error: unable to send", Duration{0}));
  term.type("\r");
  ExpectEnd(term, 1);

  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(ReadFileBytes(path), content);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

// --- Hostile bytes -------------------------------------------------------------------------

// The terminal's watch on titles, modes and the bell sees them when a program does send them;
// else the cases below could not fail.
TEST(HostileAnswerTest, TheTerminalWatchSeesTitleModesAndBell) {
  const std::string printf = FindOnPath("printf");
  ASSERT_FALSE(printf.empty());
  Terminal term(printf, {R"(\033]0;x\007\033[?25l\033[?5h\007done)"});
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(
      term.propertyChanges(),
      (std::vector<std::string>{"iconname=x", "title=x", "cursorvisible=0", "reverse=1", "bell"}));
}

std::string AnswerLine(int count, int length, int byte, const std::string& input) {
  return "Status: " + std::to_string(count) + ", Len: " + std::to_string(length) +
         ", ASCII: " + std::to_string(byte) + ", Input: " + input;
}

struct HostileCase {
  const char* name;
  std::vector<std::string> replies;  // chunks, in hex
  std::vector<std::string> answerLines;
  int status;  // 0 when the answer ends with the confirmation 0x19 O K, else 3
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

// Each chunk is one read, and the wait shows a read's first byte.
HostileCase WholeSequences() {
  const std::string esc2 = kEscGlyph + kEscGlyph;
  return {
      "WholeSequencesInChunks",
      {"1b5b324a", "1b5d303b7807", "9b", "7f", "00", "ff", "194f4b"},
      {AnswerLine(4, 1, 27, kEscGlyph), AnswerLine(6, 2, 27, esc2),
       AnswerLine(1, 3, 155, esc2 + kCsiGlyph), AnswerLine(1, 4, 127, esc2 + kCsiGlyph + kDelGlyph),
       // The blank of 0x00 ends the row, so it is trimmed here.
       AnswerLine(1, 5, 0, esc2 + kCsiGlyph + kDelGlyph),
       AnswerLine(1, 6, 255, esc2 + kCsiGlyph + kDelGlyph + kNulGlyph + kYDiaeresisGlyph),
       "End of msg OK"},
      0};
}

// One byte a read, so that every byte of both sequences reaches the screen; BEL shows nothing.
HostileCase ByteByByte() {
  HostileCase c{"SequencesByteByByte", {}, {}, 3};
  const std::string bytes = "\x1b[2J\x1b]0;x\x07";
  std::string shown;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const auto byte = static_cast<unsigned char>(bytes[k]);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    c.replies.emplace_back(hex);
    if (byte == 0x1b) {
      shown += kEscGlyph;
    } else if (byte != 0x07) {
      shown.push_back(static_cast<char>(byte));
    }
    c.answerLines.push_back(AnswerLine(1, static_cast<int>(k + 1), byte, shown));
  }
  return c;
}

const HostileCase kHostileCases[] = {
    WholeSequences(),
    ByteByByte(),
    {"EndOfMessageBytes", {"191b9b"}, {"End of msg " + kEscGlyph + kCsiGlyph}, 3},
};

class HostileAnswerTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileAnswerTest, ShowsCellsAndLeavesTheTerminalAlone) {
  const HostileCase& c = GetParam();
  std::vector<std::string> simOptions;
  for (const std::string& reply : c.replies)
    simOptions.insert(simOptions.end(), {"--reply", reply});
  Job job(simOptions, kArgs);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText("hit Enter"));

  EXPECT_EQ(job.term.usedRows(), Join(Join(kSent, c.answerLines), {"hit Enter"}))
      << job.term.dump();
  const int promptRow = kPromptRow + static_cast<int>(c.answerLines.size());
  EXPECT_EQ(job.term.cursor(), (CursorPosition{promptRow, 10}));
  EXPECT_TRUE(job.term.scrolledOff().empty());
  EXPECT_EQ(job.term.propertyChanges(), std::vector<std::string>{});

  job.term.type("\r");
  ExpectEnd(job.term, c.status);
  EXPECT_EQ(job.term.propertyChanges(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Hardening, HostileAnswerTest, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// A message argument that holds escape sequences shows as glyphs and goes out unchanged.
TEST(HostileMessageTest, EscapeSequencesShowAsGlyphsAndReachTheFrameUnchanged) {
  const std::string title = "\x1b]0;x\x07";
  const std::string clear = "\x1b[2J\x9b\x7f";
  Job job({}, {"6", "1234567", title, clear});
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText("hit Enter"));

  const std::string shown =
      kEscGlyph + "]0;x " + kEscGlyph + "[2J" + kCsiGlyph + kDelGlyph;  // BEL shows nothing
  const std::string message = title + " " + clear + " ";
  const int frameLength = static_cast<int>(Frame("1234567", message).size());
  EXPECT_EQ(job.term.usedRows(),
            Join(SendLines("1234567", shown, frameLength), {"End of msg OK", "hit Enter"}))
      << job.term.dump();
  EXPECT_EQ(job.term.propertyChanges(), std::vector<std::string>{});
  ASSERT_TRUE(job.sim.waitForReceived(static_cast<std::size_t>(frameLength)));
  EXPECT_EQ(Hex(job.sim.received()), Hex(Frame("1234567", message)));

  job.term.type("\r");
  ExpectEnd(job.term, 0);
}

// --- Flood ---------------------------------------------------------------------------------

// Peak resident memory of the program waiting at the prompt after a run with these answers.
long PeakAtPrompt(const std::vector<std::string>& simOptions) {
  Job job(simOptions, kArgs);
  if (!job.sim.started() || !job.term.waitForText("hit Enter")) {
    ADD_FAILURE() << job.term.dump();
    return -1;
  }
  const long peak = PeakResidentKiB(job.term.pid());
  job.term.type("\r");
  ExpectEnd(job.term, 0);
  return peak;
}

// 1 MiB without an end marker: ten lines, the prompt waits, and nothing piles up in memory.
TEST(FloodTest, TenLinesThenThePromptWaitsAndMemoryStaysFlat) {
  Job job({"--flood", "1048576"}, kArgs);
  ASSERT_TRUE(job.sim.started());
  ASSERT_TRUE(job.term.waitForText("hit Enter"));

  const std::vector<std::string> rows = job.term.usedRows();
  ASSERT_EQ(rows.size(), kSent.size() + 11) << job.term.dump();
  for (int k = 1; k <= 10; ++k) {
    const std::string& row = rows[kSent.size() + static_cast<std::size_t>(k) - 1];
    EXPECT_EQ(row.rfind("Status: ", 0), 0U) << row;
    const std::string tail =
        ", Len: " + std::to_string(k) + ", ASCII: 120, Input: " + std::string(k, 'x');
    EXPECT_EQ(row.substr(row.size() - std::min(row.size(), tail.size())), tail) << row;
  }
  EXPECT_EQ(rows.back(), "hit Enter");

  // Still at the prompt a while later, with no further line.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(job.term.running());
  EXPECT_EQ(job.term.usedRows(), rows) << job.term.dump();
  const long floodPeak = PeakResidentKiB(job.term.pid());
  job.term.type("\r");
  ExpectEnd(job.term, 3);  // the wait ended without the confirmation

  const long typicalPeak = PeakAtPrompt({});
  ASSERT_GT(floodPeak, 0);
  ASSERT_GT(typicalPeak, 0);
  if (kSanitizedBuild) GTEST_SKIP() << kSanitizedFigures;
  EXPECT_LT(floodPeak - typicalPeak, 256) << "KiB more at its peak than a typical run ("
                                          << floodPeak << " KiB against " << typicalPeak << ")";
}

// --- Memory errors -------------------------------------------------------------------------

// valgrind cannot run a sanitized program; the sanitizer build checks that one itself. Nor can it
// follow a static C library, so it runs the dynamic twin of a static program (the same code).
TEST(ValgrindTest, TypicalRunReportsNothing) {
  if (kSanitizedBuild) GTEST_SKIP() << "the program is built with sanitizers";
  const std::string valgrind = FindOnPath("valgrind");
  ASSERT_FALSE(valgrind.empty()) << "valgrind is not installed (scripts/install-deps)";
  TempDir dir;
  const std::string log = dir.file("valgrind.log");
  Simulator sim(kSimulatorProgram);
  ASSERT_TRUE(sim.started());
  TerminalOptions options;
  options.env.push_back(sim.portVariable(6));
  std::vector<std::string> args = {"-q", "--error-exitcode=1", "--leak-check=full",
                                   "--log-file=" + log, KESTRANI_DYNAMIC_PROGRAM};
  args.insert(args.end(), kArgs.begin(), kArgs.end());
  Terminal term(valgrind, args, options);

  const Duration slow{60000};
  ASSERT_TRUE(term.waitForText("hit Enter", slow));
  EXPECT_EQ(term.usedRows(), Join(kSent, {"End of msg OK", "hit Enter"})) << term.dump();
  term.type("\r");
  ASSERT_TRUE(term.waitForExit(slow));
  EXPECT_EQ(term.exitStatus(), 0) << ReadFileBytes(log);
  EXPECT_EQ(WithoutIoctlNotes(ReadFileBytes(log)), "");
}

}  // namespace
}  // namespace e2e
