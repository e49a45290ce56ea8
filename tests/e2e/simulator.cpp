/*
 * Starts the transmitter simulator as a child process and reads back what it reports and receives.
 * The constructor runs the simulator with its stdout on a pipe, then reads two lines from that
 * pipe to learn the device it opened. Any failure is kept in startError_ for started() to report.
 * Bytes read past a line end stay in pending_, which readLine and laterOutput share. received()
 * and waitForReceived read the log file that `--log` names, inside the fixture's own temporary
 * directory.
 */
#include "tests/e2e/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace e2e {
namespace {

// Compares at most prefix.size() bytes from the start, so a text shorter than the prefix never
// matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

Simulator::Simulator(const std::string& program, std::vector<std::string> options)
    : logPath_(dir_.file("received")) {
  if (dir_.path().empty()) {
    startError_ = "no temporary directory for the simulator's log";
    return;
  }
  // The log path goes last, after the caller's options.
  options.emplace_back("--log");
  options.push_back(logPath_);
  int ends[2];
  // O_CLOEXEC keeps both ends out of the exec'd simulator; dup2 below gives it only a copy on
  // stdout, which does not carry the flag.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    startError_ = std::string("pipe: ") + strerror(errno);
    return;
  }
  out_ = ends[0];
  const int outWrite = ends[1];
  const ChildImage image(program, options, {}, "C.UTF-8");
  // In the child, stdin reads /dev/null and stdout writes into the pipe.
  child_ = Spawn(image, [outWrite] {
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    dup2(outWrite, 1);
  });
  // The parent's copy of the write end must be closed, or the pipe never reaches end-of-file and a
  // read after the simulator ends would wait out the whole deadline.
  close(outWrite);
  if (child_.pid() < 0) {
    startError_ = std::string("fork: ") + strerror(errno);
    return;
  }

  // One deadline covers both lines, so a slow first line leaves less time for the second.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  std::string first;
  std::string second;
  if (!readLine(first, deadline) || !readLine(second, deadline)) {
    startError_ = "the simulator did not name its device; it printed: \"" + first + "\" \"" +
                  second + "\"" + (child_.ended() ? ", then ended with status " : "") +
                  (child_.ended() ? std::to_string(child_.status()) : "");
    return;
  }
  if (!StartsWith(first, "device: ") || !StartsWith(second, "KESTRANI_COM6=")) {
    startError_ = "unexpected first lines from the simulator: \"" + first + "\" \"" + second + "\"";
    return;
  }
  // Eight is the length of "device: ", so "device: /dev/pts/3" yields "/dev/pts/3"; fourteen below
  // is the length of "KESTRANI_COM6=".
  device_ = first.substr(8);
  if (second.substr(14) != device_) {
    startError_ = "the simulator's two lines name different devices: " + first + " / " + second;
  }
}

Simulator::~Simulator() {
  child_.stop();
  if (out_ >= 0) close(out_);
}

// Returns the next complete line from pending_ without its newline, reading the pipe only when
// pending_ holds no newline. It returns false on timeout, on a poll or read error, and at
// end-of-file.
bool Simulator::readLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{out_, POLLIN, 0};
    // The remaining time is the poll timeout in milliseconds, so each wait shrinks toward the
    // deadline.
    if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[512];
    const ssize_t got = read(out_, buffer, sizeof buffer);
    if (got <= 0) break;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  // On failure the partial text is handed back, so the error message shows what the simulator did
  // print.
  line = pending_;
  return false;
}

testing::AssertionResult Simulator::started() const {
  if (startError_.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << startError_;
}

std::pair<std::string, std::string> Simulator::portVariable(int port) const {
  return {"KESTRANI_COM" + std::to_string(port), device_};
}

std::string Simulator::received() const {
  return ReadFileBytes(logPath_);
}

testing::AssertionResult Simulator::waitForReceived(std::size_t count, Duration timeout) {
  // The log may not exist yet: watch its directory, which sees it made and written.
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watcher >= 0) inotify_add_watch(watcher, dir_.path().c_str(), IN_CREATE | IN_MODIFY);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string bytes = received();
  while (bytes.size() < count) {
    const auto left =
        std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{watcher, POLLIN, 0};
    // Each wait is capped at 50 ms so the log is re-read even when a change raises no event;
    // without a watcher, poll is given no descriptors and serves only as that sleep.
    poll(&watch, watcher >= 0 ? 1 : 0, static_cast<int>(std::min<long>(left.count(), 50)));
    char events[4096];
    // The watcher is non-blocking, so this empties the queued events and stops once none are left.
    while (watcher >= 0 && read(watcher, events, sizeof events) > 0) {
    }
    bytes = received();
  }
  if (watcher >= 0) close(watcher);
  if (bytes.size() >= count) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "the simulator received " << bytes.size() << " of " << count << " bytes within "
         << timeout.count() << " ms: " << Hex(bytes);
}

// Takes in whatever the pipe holds right now, with a zero poll timeout so it never blocks, and
// returns all unread text. pending_ is not cleared, so a later call returns this text again plus
// anything new.
std::string Simulator::laterOutput() {
  char buffer[512];
  for (;;) {
    pollfd watch{out_, POLLIN, 0};
    if (out_ < 0 || poll(&watch, 1, 0) <= 0) break;
    const ssize_t got = read(out_, buffer, sizeof buffer);
    if (got <= 0) break;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  return pending_;
}

// Each byte becomes two hex digits and a blank; four bytes of buffer hold those three and the
// terminator. The trailing blank is removed, so "\x19\x4F" gives "19 4F" and an empty input gives
// "".
std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[4];
  for (const char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(byte));
    text += digits;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace e2e
