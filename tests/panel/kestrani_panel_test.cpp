// The real kestrani-panel binary: two of them as ESPA master and slave on one pseudo-terminal, a
// TAP session over TCP with a terminal played here, its calls read from standard input, a stop
// by SIGTERM and a bad command line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "tests/support/temp_dir.h"

using namespace kestrani;

namespace {

// Upper bound on every wait in these tests: reading the panel's output, draining its streams in
// Wait, and the TAP terminal's waits for a connection and for each read.
constexpr int kLongestRunMs = 60000;

// kestrani-panel running with the arguments given, its standard streams in pipes.
class PanelProcess {
 public:
  // If any pipe cannot be made, the object is left with no process and no streams: pid_ stays -1,
  // so Wait returns -1 and the destructor does nothing.
  explicit PanelProcess(const std::vector<std::string>& arguments) {
    int in[2];
    int out[2];
    int err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    // The parent keeps the write end of standard input and the read ends of standard output and
    // standard error; the other ends go to the child through the dup2 actions below.
    in_.Reset(in[1]);
    out_.Reset(out[0]);
    err_.Reset(err[0]);
    // argv[0] is the path in KESTRANI_PANEL_BINARY. The pointers in argv point into the strings of
    // words, so words must outlive the posix_spawn call.
    std::vector<std::string> words{KESTRANI_PANEL_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All six pipe ends are close-on-exec. The descriptors dup2 makes on 0, 1 and 2 do not carry
    // that flag, so the child keeps exactly these three across exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends. Otherwise out_ and err_ would never reach end-of-file
    // after the child exits, because the parent would still hold a write end of each pipe.
    close(in[0]);
    close(out[1]);
    close(err[1]);
  }
  PanelProcess(const PanelProcess&) = delete;
  PanelProcess& operator=(const PanelProcess&) = delete;
  // Kills and reaps a child that is still running, for example after a failed ASSERT. After a
  // successful Wait, pid_ is -1 and nothing is killed.
  ~PanelProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // A single write whose result is dropped; "(void)!" keeps the compiler from warning about the
  // unused result.
  void Input(const std::string& text) { (void)!write(in_.Get(), text.data(), text.size()); }
  // Closing the write end lets the panel read end-of-file on its standard input.
  void EndInput() { in_.Reset(); }
  void Signal(int signal) const { kill(pid_, signal); }

  // Reads standard output until a line starting with prefix; the line, empty when none came.
  std::string WaitForLine(const std::string& prefix) {
    // Each pass scans out from its beginning, so a line that came in during an earlier read still
    // matches. Only lines that already end in '\n' count. The text stays in out, so a later Wait
    // appends to it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongestRunMs);
    while (std::chrono::steady_clock::now() < end) {
      std::size_t start = 0;
      for (std::size_t newline; (newline = out.find('\n', start)) != std::string::npos;
           start = newline + 1) {
        if (out.compare(start, prefix.size(), prefix) == 0) {
          return out.substr(start, newline - start);
        }
      }
      // A quiet 100 ms returns true and the loop goes on. It leaves early only at end of stream or
      // on a read error, and then returns an empty string.
      if (!ReadSome(out_.Get(), out, 100)) break;
    }
    return {};
  }

  // Reads both streams to their end and waits for the exit; the exit status, -1 after a signal.
  int Wait() {
    // Both pipes are drained before waitpid so that a child writing a lot cannot block on a full
    // pipe. Each stream gets 10 ms polls in turn until both have ended or the deadline passes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongestRunMs);
    bool outOpen = true;
    bool errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < end) {
      if (outOpen) outOpen = ReadSome(out_.Get(), out, 10);
      if (errOpen) errOpen = ReadSome(err_.Get(), err, 10);
    }
    int status = 0;
    // Clearing pid_ after a successful waitpid keeps the destructor from signalling a pid that has
    // already been reaped.
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    // Death by a signal gives -1. The SIGTERM test expects 1, so the panel has to catch SIGTERM
    // and exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out;
  std::string err;

 private:
  // Appends what the stream has within the time given; false at its end.
  static bool ReadSome(int fd, std::string& to, int ms) {
    // A poll timeout or poll error counts as "still open". A hang-up wakes poll, and the read then
    // returns 0, which gives false.
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    to.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  UniqueFd in_;
  UniqueFd out_;
  UniqueFd err_;
  pid_t pid_ = -1;
};

// Prefixing "\n" lets the first line match, and requiring the trailing "\n" matches whole lines
// only: "ACK 1" is not found in "ACK 12\n".
bool HasLine(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// The master makes a pseudo-terminal and a link to it, and the slave opens that link as its
// device. Each sends its own calls, numbered from 1, and prints the blocks it receives from the
// other with their header and address.
TEST(KestraniPanelTest, EspaMasterAndSlaveExchangeCallsOnOneLine) {
  TempDir dir("panel");
  ASSERT_TRUE(dir.made());
  const std::string link = dir.file("espa");
  PanelProcess master(
      {"--espa", "master", "--pty", link, "--linger", "3000", "call 17 beep=2 -- Gr\u00fc\u00dfe"});
  // Waiting for the KESTRANI_PANEL= line before starting the slave makes sure the link exists when
  // the slave opens it.
  ASSERT_FALSE(master.WaitForLine("KESTRANI_PANEL=/dev/").empty()) << master.err;
  PanelProcess slave({"--espa", "slave", "--device", link, "--linger", "3000",
                      "call 550 p=1 -- CALL ME 101", "status 550"});
  // The slave is awaited first. Both run with --linger 3000, which leaves each time to take the
  // other's blocks before exiting.
  EXPECT_EQ(slave.Wait(), 0) << slave.out << slave.err;
  EXPECT_EQ(master.Wait(), 0) << master.out << master.err;
  EXPECT_TRUE(HasLine(slave.out, "ACK 1")) << slave.out;
  EXPECT_TRUE(HasLine(slave.out, "ACK 2")) << slave.out;
  EXPECT_TRUE(HasLine(slave.out, "BLOCK header=1 address=17")) << slave.out;
  EXPECT_TRUE(HasLine(master.out, "ACK 1")) << master.out;
  EXPECT_TRUE(HasLine(master.out, "BLOCK header=1 address=550")) << master.out;
  EXPECT_TRUE(HasLine(master.out, "BLOCK header=3 address=550")) << master.out;
  EXPECT_TRUE(master.err.empty()) << master.err;
}

// A master with no calls keeps polling a line nobody reads. When the line is finally opened, only
// one poll is waiting: EOT, the peer address '2' (the master's default), ENQ.
TEST(KestraniPanelTest, AMasterLeavesOnePollForAProgramThatOpensTheLineLate) {
  TempDir dir("panel");
  ASSERT_TRUE(dir.made());
  const std::string link = dir.file("espa");
  PanelProcess master({"--espa", "master", "--pty", link});
  ASSERT_FALSE(master.WaitForLine("KESTRANI_PANEL=").empty()) << master.err;
  // Polls at 0, 2 and 4 s, none of them read.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  // O_NOCTTY stops the pseudo-terminal from becoming the test process's controlling terminal.
  const UniqueFd line(open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(line.Valid());
  pollfd ready{line.Get(), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, kLongestRunMs), 1);
  char buffer[64];
  const ssize_t n = read(line.Get(), buffer, sizeof buffer);
  // A failed read gives an empty string, which then fails the comparison. The literal is split so
  // that "2" is not read as part of the \x04 hex escape.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
            "\x04"
            "2\x05");
}

// A TAP terminal on a TCP port of its own, for one session: it NAKs a block with a wrong
// checksum, ACKs the others, and keeps the message it was sent.
class TapTerminal {
 public:
  // The address is zeroed, so its port is 0 and the kernel picks a free loopback port, which
  // getsockname then reads back. On any failure, port_ stays 0 and no thread is started.
  TapTerminal() {
    listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_.Get(), 1) != 0 ||
        getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // The thread captures this. The class cannot be copied and its destructor joins, so the
    // pointer stays valid for as long as Serve runs.
    thread_ = std::thread([this] { Serve(); });
  }
  TapTerminal(const TapTerminal&) = delete;
  TapTerminal& operator=(const TapTerminal&) = delete;
  ~TapTerminal() { Join(); }

  // Ends the session's thread; what it kept may be read after this.
  void Join() {
    // Shutting the listener down ends a Serve that is still waiting for a connection. Once a
    // session is open, join waits for Serve to return after the goodbye, a closed connection or a
    // read timeout.
    shutdown(listener_.Get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Read after Join().
  std::string message;
  std::string logon;
  int naks = 0;

 private:
  // Accepts one connection and adds everything read to in, with at marking where the next unread
  // unit starts. After each read, Step runs until no whole unit is left, and all answers go out in
  // one write. The session ends after an answer that holds ESC EOT.
  void Serve() {
    pollfd ready{listener_.Get(), POLLIN, 0};
    if (poll(&ready, 1, kLongestRunMs) <= 0) return;
    const UniqueFd line(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!line.Valid()) return;
    std::string in;
    std::size_t at = 0;
    bool loggedOn = false;
    while (true) {
      pollfd readable{line.Get(), POLLIN, 0};
      if (poll(&readable, 1, kLongestRunMs) <= 0) return;
      char buffer[512];
      const ssize_t n = read(line.Get(), buffer, sizeof buffer);
      if (n <= 0) return;
      in.append(buffer, static_cast<std::size_t>(n));
      std::string answer;
      while (Step(in, at, loggedOn, answer)) {
      }
      if (!answer.empty()) (void)!write(line.Get(), answer.data(), answer.size());
      if (answer.find("\x1b\x04") != std::string::npos) return;
    }
  }

  // Takes one unit of what came in from at: true when it took one, with its answer added.
  bool Step(const std::string& in, std::size_t& at, bool& loggedOn, std::string& answer) {
    if (at >= in.size()) return false;
    // Before logon, the input is CR-ended lines. An empty line (the panel's wake-up CR) is
    // answered "ID=". The first non-empty line is kept without its CR as the logon, for example
    // "\x1bPG1abc", and is answered with 110, an ACK line and the go-ahead ESC [ p.
    if (!loggedOn) {
      const std::size_t cr = in.find('\r', at);
      if (cr == std::string::npos) return false;
      const std::string line = in.substr(at, cr - at);
      at = cr + 1;
      if (line.empty()) {
        answer += "ID=";
      } else {
        logon = line;
        loggedOn = true;
        answer += "110 1.8\r\x06\r\x1b[p\r";
      }
      return true;
    }
    // EOT after logon is answered with a goodbye, and all remaining input is skipped.
    if (in[at] == '\x04') {
      answer += "115 Goodbye\r\x1b\x04\r";
      at = in.size();
      return true;
    }
    // A block ends at ETX, ETB or US and needs four more bytes: three checksum characters and a
    // CR. The sum runs from STX through the end character, 7 bits of each byte. For STX
    // "123\rABC\r" ETX, it is 379 = 0x17B, giving '1', '7' and ';' (0x30 + 11).
    const std::size_t end = in.find_first_of("\x03\x17\x1f", at);
    if (end == std::string::npos || in.size() < end + 5) return false;
    unsigned sum = 0;
    for (std::size_t i = at; i <= end; ++i) sum += static_cast<unsigned char>(in[i]) & 0x7Fu;
    const std::string checksum = {static_cast<char>(0x30 + ((sum >> 8) & 0xF)),
                                  static_cast<char>(0x30 + ((sum >> 4) & 0xF)),
                                  static_cast<char>(0x30 + (sum & 0xF))};
    // A wrong checksum only counts a NAK; the block's text is not kept. An accepted block adds the
    // bytes between STX and its end character, so the id, the CRs and each piece of the message
    // follow one another in message.
    if (in.compare(end + 1, 3, checksum) != 0) {
      ++naks;
      answer += "\x15\r";
    } else {
      message += in.substr(at + 1, end - at - 1);
      // Only the last block of a page (ETX) gets "211 Page sent" before its ACK. Blocks ending in
      // ETB or US get a bare ACK line.
      answer += in[end] == '\x03' ? "211 Page sent\r\x06\r" : "\x06\r";
    }
    // Skips the end character, the checksum and the byte after it; that last byte is not checked
    // to be a CR.
    at = end + 5;
    return true;
  }

  UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
};

// With --block-bytes 4, the message goes in 4-byte pieces, and the pager id does not count toward
// the first block's 4. --bad-checksum 2 corrupts the second block once: the terminal NAKs it, and
// the panel sends it again correctly. The blank input line between the pages is accepted. ACK and
// NAK carry page numbers.
TEST(KestraniPanelTest, TapSendsThePagesOfItsInputOverTcp) {
  TapTerminal terminal;
  PanelProcess panel({"--tap", "--connect", terminal.Address(), "--password", "abc",
                      "--block-bytes", "4", "--bad-checksum", "2", "--linger", "0"});
  panel.Input("page 123 -- hello world\n\n");
  panel.Input("page 45 -- x\n");
  panel.EndInput();
  EXPECT_EQ(panel.Wait(), 0) << panel.out << panel.err;
  // Joining before reading logon, naks and message is required; see Join.
  terminal.Join();
  EXPECT_TRUE(HasLine(panel.out, "LOGON ok")) << panel.out;
  EXPECT_TRUE(HasLine(panel.out, "NAK 1")) << panel.out;
  EXPECT_TRUE(HasLine(panel.out, "ACK 1")) << panel.out;
  EXPECT_TRUE(HasLine(panel.out, "ACK 2")) << panel.out;
  EXPECT_TRUE(HasLine(panel.out, "LINE goodbye")) << panel.out;
  EXPECT_EQ(terminal.logon, "\x1bPG1abc");
  EXPECT_EQ(terminal.naks, 1);
  // Each page is the id, CR, the text and a closing CR. "hello world" is split as "hell", "o wo",
  // "rld", and the rejected first copy of "o wo" is not in message.
  EXPECT_EQ(terminal.message,
            "123\rhell"
            "o wo"
            "rld\r"
            "45\rx\r");
}

// A stop by SIGTERM fails every call not yet done with "stopped", exits with status 1 and removes
// the link the panel made.
TEST(KestraniPanelTest, AStopFailsTheCallsLeft) {
  TempDir dir("panel");
  ASSERT_TRUE(dir.made());
  // A slave that nobody polls.
  PanelProcess panel({"--espa", "slave", "--pty", dir.file("espa"), "call 550 -- never"});
  ASSERT_FALSE(panel.WaitForLine("KESTRANI_PANEL=").empty()) << panel.err;
  panel.Signal(SIGTERM);
  EXPECT_EQ(panel.Wait(), 1);
  EXPECT_TRUE(HasLine(panel.out, "FAILED 1 stopped")) << panel.out;
  EXPECT_EQ(access(dir.file("espa").c_str(), F_OK), -1);  // the link is gone with the panel
}

// A p=9 slave call is also refused in the options test. Here the refusal names the word that holds
// p=7, as one line on standard error with exit status 2.
TEST(KestraniPanelTest, ABadCommandLineIsOneLineAndStatus2) {
  PanelProcess panel({"--espa", "master", "--pty", "/nonexistent/x", "call 550 p=7 -- x"});
  EXPECT_EQ(panel.Wait(), 2);
  EXPECT_TRUE(panel.out.empty());
  // The first newline must be the last byte. An empty err would also pass, since size() - 1 wraps
  // to npos, but the p=7 check below then fails.
  EXPECT_EQ(panel.err.find('\n'), panel.err.size() - 1) << panel.err;
  EXPECT_NE(panel.err.find("p=7"), std::string::npos) << panel.err;
}

}  // namespace
