// The console on real descriptors: each case runs the console in a child process whose standard
// input and output are a pseudo-terminal (or pipes), and looks at it from the other side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "console/console.h"
#include "tests/support/pty_pair.h"

using namespace kestrani;

namespace {

constexpr int kWidth = 10;
constexpr int kHeight = 5;
constexpr int kPatienceMs = 5000;  // only a broken console makes a case wait this long

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

void WriteAllTo(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Starts scenario in a child with the given standard input and output; its result is the exit
// status. The child starts with the default action for the signals the console handles, and
// without the descriptors of `parentOnly` (a pty master it kept would keep its terminal alive).
pid_t StartChild(int input, int output, std::initializer_list<int> parentOnly,
                 const std::function<int()>& scenario) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const int fd : parentOnly) close(fd);
  setsid();
  for (const int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) signal(s, SIG_DFL);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  _exit(scenario());
}

// Collects what the child writes, from the pty master or a pipe's reading end.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd) {}

  // Reads until the text has appeared; false when it does not within the patience.
  bool ReadUntil(const std::string& text) {
    while (seen_.find(text) == std::string::npos) {
      if (!ReadSome(kPatienceMs)) return false;
    }
    return true;
  }

  // Waits for the child to end, reading all the while so that it never blocks on a full
  // terminal, then takes what is left.
  int Finish(pid_t& pid, rusage* usage = nullptr) {
    int status = 0;
    rusage ignored{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (wait4(pid, &status, WNOHANG, usage ? usage : &ignored) == pid) {
        pid = -1;
        while (ReadSome(100)) {
        }
        return status;
      }
      if (!ReadSome(20)) usleep(10 * 1000);  // at the end of a pipe, poll does not wait
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    ADD_FAILURE() << "the child did not end; output so far: " << seen_;
    return status;
  }

  const std::string& Seen() const { return seen_; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) return false;
    char chunk[512];
    const ssize_t count = read(fd_, chunk, sizeof chunk);
    if (count <= 0) return false;
    seen_.append(chunk, static_cast<std::size_t>(count));
    return true;
  }

  int fd_;
  std::string seen_;
};

// A child that a failed assertion left running is ended with the case.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t& Pid() { return pid_; }

 private:
  pid_t pid_;
};

class ConsoleOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_col = kWidth;
    size.ws_row = kHeight;
    pty_ = OpenPtyPair(&size);
    ASSERT_TRUE(pty_.Valid());
    master_ = pty_.master.Get();
    slave_ = pty_.slave.Get();
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }

  pid_t Start(const std::function<int()>& scenario) {
    return StartChild(slave_, slave_, {master_}, scenario);
  }

  termios Now() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  PtyPair pty_;
  int master_ = -1;  // pty_'s descriptors, for short
  int slave_ = -1;
  termios before_{};
};

int InitThenReadLine(bool final) {
  CONSOLEINIT();
  WRITETEXT("ready");
  ENDWRITE();
  READLINE();
  if (final) CONSOLEFINAL();
  return 0;
}

TEST_F(ConsoleOnTerminal, RawWhileRunningAndSettingsBackAfterFinal) {
  OutputReader output(master_);
  ChildProcess child(Start([] { return InitThenReadLine(true); }));
  ASSERT_TRUE(output.ReadUntil("ready"));

  const termios raw = Now();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);

  WriteAllTo(master_, "\r");
  const int status = output.Finish(child.Pid());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(SameSettings(Now(), before_));
}

TEST_F(ConsoleOnTerminal, SettingsBackAtExitWithoutFinal) {
  OutputReader output(master_);
  ChildProcess child(Start([] {
    InitThenReadLine(false);
    std::exit(0);
    return 0;
  }));
  ASSERT_TRUE(output.ReadUntil("ready"));
  EXPECT_FALSE(SameSettings(Now(), before_));
  WriteAllTo(master_, "\r");
  output.Finish(child.Pid());
  EXPECT_TRUE(SameSettings(Now(), before_));
}

class ConsoleSignal : public ConsoleOnTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(ConsoleSignal, SettingsBackThenTheSignalsDefault) {
  OutputReader output(master_);
  ChildProcess child(Start([] { return InitThenReadLine(true); }));
  ASSERT_TRUE(output.ReadUntil("ready"));
  EXPECT_FALSE(SameSettings(Now(), before_));

  kill(child.Pid(), GetParam());
  const int status = output.Finish(child.Pid());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
  EXPECT_TRUE(SameSettings(Now(), before_));
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

TEST_F(ConsoleOnTerminal, OutputIsDrawnWithGlyphsAndWraps) {
  OutputReader output(master_);
  ChildProcess child(Start([] {
    CONSOLEINIT();
    WRITETEXT("PQ");
    WRITECHAR(8);
    WRITECHAR('R');
    WRITECHAR(0x19);
    WRITECHAR(0x1B);
    WRITETEXT("[2J");
    WRITEINT(7, 2);
    ENDLINE();
    WRITETEXT("0123456789AB");
    ENDLINE();
    CONSOLEFINAL();
    return 0;
  }));
  output.Finish(child.Pid());
  EXPECT_EQ(output.Seen(), "PQ\bR\u2193\u2190[2J 7\r\n0123456789\r\nAB\r\n");
}

TEST_F(ConsoleOnTerminal, KeysTypedBeforeStartWaitAndLineIsEdited) {
  OutputReader output(master_);
  WriteAllTo(master_, "x");
  ASSERT_TRUE(output.ReadUntil("x"));  // the terminal's own echo: the key is in its queue

  ChildProcess child(Start([] {
    CONSOLEINIT();
    WRITETEXT(KEYPRESSED() ? "k>" : "n>");  // short: the row is 10 columns
    ENDWRITE();
    READLINE();
    CONSOLEFINAL();
    return 0;
  }));
  ASSERT_TRUE(output.ReadUntil(">")) << output.Seen();
  WriteAllTo(master_,
             "\x03"
             "ab\x1b[A\x1a\x7f\r");
  const int status = output.Finish(child.Pid());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The pending x first, Ctrl+C as its glyph, the cursor key and Ctrl+Z nothing, b erased.
  EXPECT_EQ(output.Seen(), "xk>x\u2665ab\b \b\r\n");
}

// Standard input and output that are not terminals.
struct PipeCase {
  const char* name;
  std::string input;
  std::string output;
};

class ConsoleOnPipes : public ::testing::TestWithParam<PipeCase> {};

TEST_P(ConsoleOnPipes, BytesAsWrittenAndInputEndsTheLine) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  WriteAllTo(in[1], GetParam().input);
  close(in[1]);

  ChildProcess child(StartChild(in[0], out[1], {out[0]}, [&] {
    CONSOLEINIT();
    WRITETEXT(KEYPRESSED() ? "1" : "0");
    WRITETEXT("PQ");
    WRITECHAR(8);
    WRITECHAR(0x19);
    ENDLINE();
    WRITETEXT("hit Enter ");
    ENDWRITE();
    READLINE();
    CONSOLEFINAL();
    return 0;
  }));
  close(in[0]);
  close(out[1]);
  OutputReader output(out[0]);
  const int status = output.Finish(child.Pid());
  close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(output.Seen(), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ConsoleOnPipes,
    ::testing::Values(PipeCase{"Line", "hi\nrest", "1PQ\b\x19\r\nhit Enter hi\r\n"},
                      PipeCase{"EmptyInput", "", "1PQ\b\x19\r\nhit Enter \r\n"},
                      PipeCase{"InputWithoutNewline", "abc", "1PQ\b\x19\r\nhit Enter abc\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line for standard error comes after the output that waited, at the start of a row; on the
// console's own terminal it goes through the drawing model, which then still knows the cursor
// (here it wraps the line at the tenth column, and the next output starts a row of its own).
int WriteAroundReports() {
  CONSOLEINIT();
  WRITETEXT("ab");
  ConsoleReport("kestrani: r");
  WRITETEXT("cd");
  ENDLINE();
  ConsoleReport("kestrani: \x19");
  CONSOLEFINAL();
  return 0;
}

TEST_F(ConsoleOnTerminal, ReportOnTheSameTerminalKeepsTheDrawingInStep) {
  OutputReader output(master_);
  ChildProcess child(Start([] {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    return WriteAroundReports();
  }));
  output.Finish(child.Pid());
  EXPECT_EQ(output.Seen(), "ab\r\nkestrani: \r\nr\r\ncd\r\nkestrani: \r\n\u2193\r\n");
}

TEST(ConsoleReport, OnAPipeTheLineAsItIsAfterTheOutputThatWaited) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int input = open("/dev/null", O_RDONLY);
  ChildProcess child(StartChild(input, out[1], {out[0]}, [] {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    return WriteAroundReports();
  }));
  close(input);
  close(out[1]);
  OutputReader output(out[0]);
  output.Finish(child.Pid());
  close(out[0]);
  EXPECT_EQ(output.Seen(), "abkestrani: r\ncd\r\nkestrani: \x19\n");
}

TEST(ConsoleReport, OnAnotherTerminalTheLineEndsWithCarriageReturnAndLineFeed) {
  PtyPair pty = OpenPtyPair();
  ASSERT_TRUE(pty.Valid());
  const int master = pty.master.Get();
  const int slave = pty.slave.Get();
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // no output processing: the bytes arrive as written
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int input = open("/dev/null", O_RDONLY);
  ChildProcess child(StartChild(input, out[1], {out[0], master}, [slave] {
    dup2(slave, STDERR_FILENO);
    CONSOLEINIT();
    ConsoleReport("kestrani: r");
    CONSOLEFINAL();
    return 0;
  }));
  close(input);
  close(out[1]);
  pty.slave.Reset();
  OutputReader errors(master);
  ASSERT_TRUE(errors.ReadUntil("\n"));
  OutputReader(out[0]).Finish(child.Pid());
  close(out[0]);
  EXPECT_EQ(errors.Seen(), "kestrani: r\r\n");
}

// A port that has hung up must not turn the wait into a busy loop: the wait stays asleep until
// a key comes.
TEST(ConsoleWaitInput, HungUpPortIsNotWaitedOnAgain) {
  PtyPair port = OpenPtyPair();
  ASSERT_TRUE(port.Valid());
  port.slave.Reset();  // the port's far side is gone: the master reports a hang-up
  const int portMaster = port.master.Get();
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);

  ChildProcess child(StartChild(in[0], out[1], {in[1], out[0]}, [&] {
    CONSOLEINIT();
    ConsoleWaitInput(portMaster);
    ConsoleWaitInput(portMaster);
    WRITETEXT(KEYPRESSED() ? "key" : "none");
    ENDWRITE();
    return 0;
  }));
  close(in[0]);
  close(out[1]);
  usleep(400 * 1000);
  WriteAllTo(in[1], "k");
  OutputReader output(out[0]);
  rusage usage{};
  const int status = output.Finish(child.Pid(), &usage);
  close(in[1]);
  close(out[0]);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(output.Seen(), "key");
  const double cpuSeconds =
      static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(cpuSeconds, 0.2) << "the wait used the processor while there was nothing to do";
}

}  // namespace
