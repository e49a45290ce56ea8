// The console's platform part on a POSIX terminal.
//
// Output to a terminal goes through the drawing model and leaves as UTF-8 glyphs, CR, LF, BS and
// the few cursor moves of the line read's erase; the output area is the terminal's size at start
// (80 x 24 when it cannot be read), and the model's cursor starts in the first column, as a shell
// leaves it after a command line. Output to anything else is the bytes as written. A terminal
// whose TERM is dumb or unset gets no cursor move at all. A line for standard error goes through
// the same model when standard error is that terminal.
//
// Input from a terminal is read raw and decoded into keys; input from anything else is decoded
// the same way, and its end is a key press too. Reads never wait: a poll says first whether
// anything is there.
//
// The terminal settings are changed once, at BackendOpen, and put back by BackendClose, at exit,
// and on SIGTERM, SIGHUP, SIGINT and SIGQUIT before the signal takes its default course. A failed
// console write is dropped and the run goes on.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/cp1252.h"
#include "base/deadline.h"
#include "base/write_all.h"
#include "console/console_backend.h"
#include "console/key_stream.h"
#include "console/terminal_mode.h"
#include "console/terminal_render.h"

namespace kestrani {

namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
constexpr int kErrors = STDERR_FILENO;
constexpr int kFallbackWidth = 80;
constexpr int kFallbackHeight = 24;

// Settings of the input terminal, and of the output terminal when it is another device.
RawTerminalMode inputMode;
RawTerminalMode outputMode;

struct PosixConsole {
  bool opened = false;
  bool inputIsTerminal = false;
  std::optional<TerminalRenderer> terminal;  // set when standard output is a terminal
  KeyStream input;
  std::intptr_t deadPort = -1;  // a port that hung up or failed, never polled again
  bool errorIsTerminal = false;
  bool errorOnScreen = false;  // standard error is the terminal the model draws on
};

PosixConsole& Console() {
  static PosixConsole console;
  return console;
}

void RestoreTerminals() {
  outputMode.Restore();
  inputMode.Restore();
}

extern "C" void RestoreAndReraise(int signalNumber) {
  RestoreTerminals();
  raise(signalNumber);  // the action is back to the default (SA_RESETHAND)
}

void InstallSignalHandlers() {
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;  // ignored by whoever started us: stays so
    struct sigaction action {};
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signalNumber, &action, nullptr);
  }
}

bool SameDevice(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

DrawingModel TerminalArea(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return DrawingModel(kFallbackWidth, kFallbackHeight);
  }
  return DrawingModel(size.ws_col, size.ws_row);
}

// Reads what is waiting on the input now, without waiting; sets ended at its end or failure.
std::string ReadWaiting(bool& ended) {
  constexpr int kMostReads = 16;  // a bound for a file, which always has more "waiting"
  std::string waiting;
  char chunk[256];
  for (int reads = 0; reads < kMostReads;) {
    pollfd ready{kInput, POLLIN, 0};
    const int polled = poll(&ready, 1, 0);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0 || (ready.revents & POLLNVAL) != 0) {
      ended = true;
      break;
    }
    if (polled == 0) break;
    const ssize_t count = read(kInput, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) break;
    if (count <= 0) {
      ended = true;
      break;
    }
    waiting.append(chunk, static_cast<std::size_t>(count));
    ++reads;
    if (static_cast<std::size_t>(count) < sizeof chunk) break;
  }
  return waiting;
}

}  // namespace

void BackendOpen() {
  PosixConsole& console = Console();
  if (console.opened) return;
  console.opened = true;

  const bool inputIsTerminal = isatty(kInput) == 1;
  console.inputIsTerminal = inputIsTerminal;
  const bool outputIsTerminal = isatty(kOutput) == 1;
  if (outputIsTerminal) {
    console.terminal.emplace(TerminalArea(kOutput), IsPlainTerminal(std::getenv("TERM")));
  }
  console.errorIsTerminal = isatty(kErrors) == 1;
  console.errorOnScreen =
      outputIsTerminal && console.errorIsTerminal && SameDevice(kErrors, kOutput);

  const bool oneTerminal = inputIsTerminal && outputIsTerminal && SameDevice(kInput, kOutput);
  if (inputIsTerminal) inputMode.Enter(kInput, true, oneTerminal);
  if (outputIsTerminal && !oneTerminal) outputMode.Enter(kOutput, false, true);
  if (inputMode.Active() || outputMode.Active()) {
    std::atexit(RestoreTerminals);
    InstallSignalHandlers();
  }
}

void BackendClose() {
  RestoreTerminals();
}

void BackendDraw(std::string_view bytes) {
  PosixConsole& console = Console();
  if (console.terminal) {
    WriteAll(kOutput, console.terminal->Draw(bytes));
  } else {
    WriteAll(kOutput, bytes);
  }
}

void BackendReport(std::string_view line) {
  PosixConsole& console = Console();
  if (console.errorOnScreen) {
    std::string bytes = console.terminal->Model().CursorX() != 0 ? "\r\n" : "";
    bytes += Utf8ToCp1252(line);
    bytes += "\r\n";
    WriteAll(kErrors, console.terminal->Draw(bytes));
  } else {
    WriteAll(kErrors, std::string(line) + (console.errorIsTerminal ? "\r\n" : "\n"));
  }
}

void BackendEraseBack() {
  PosixConsole& console = Console();
  if (console.terminal) {
    WriteAll(kOutput, console.terminal->EraseBack());
  } else {
    WriteAll(kOutput, "\b \b");
  }
}

void BackendTakeWaitingKeys(std::deque<Key>& keys) {
  PosixConsole& console = Console();
  bool ended = false;
  const std::string waiting = console.input.Ended() ? std::string() : ReadWaiting(ended);
  console.input.Take(waiting, ended, keys);
}

bool BackendInputInteractive() {
  return Console().inputIsTerminal;
}

void BackendWaitForInput(std::intptr_t portWaitable, int timeoutMs) {
  PosixConsole& console = Console();
  const kestrani::Deadline limit(timeoutMs);
  for (;;) {
    // A descriptor of -1 is left out by poll: so is the input once it has ended.
    pollfd watched[2] = {{console.input.Ended() ? -1 : kInput, POLLIN, 0}, {-1, POLLIN, 0}};
    const bool watchPort =
        portWaitable >= 0 && portWaitable <= INT_MAX && portWaitable != console.deadPort;
    if (watchPort) watched[1].fd = static_cast<int>(portWaitable);
    if (watched[0].fd < 0 && !watchPort && timeoutMs < 0) return;  // nothing can end it
    const int polled = poll(watched, 2, limit.LeftMs());
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return;              // the time is up, or poll failed
    if (watched[0].revents != 0) return;  // a key, the end of the input, or a failure
    if (!watchPort) continue;
    const short portEvents = watched[1].revents;
    if ((portEvents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      console.deadPort = portWaitable;
      return;  // the caller reads once more: what came before the hang-up, and why it ended
    }
    if ((portEvents & POLLIN) != 0) return;
  }
}

}  // namespace kestrani
