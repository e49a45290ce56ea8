/*
 * Drives a PanelEngine over one non-blocking line descriptor with a poll loop until its calls are
 * concluded and the linger is over, or a stop arrives. Call lines come either from the options,
 * handed over at once, or from the input descriptor, which is read only when the options gave
 * none. Each Step ticks the engine and then Flush writes the engine's bytes to the line and its
 * events to out. Wait then blocks in poll until the next tick, the linger end, line bytes, input
 * bytes or the stop. The counters calls_, concluded_ and done_ gate reading and give the exit
 * status.
 */
#include "panel/panel_run.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>

#include "base/write_all.h"

namespace kestrani::panel {

namespace {

// Bytes that start with this open a fresh exchange; Flush uses it to decide whether to drop stale
// unread input on the pseudo-terminal.
constexpr char kEot = 0x04;

// Steady-clock milliseconds, so only differences matter and wall-clock changes do not move
// deadlines.
PanelMs Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a read gives: bytes, nothing yet, or the end.
enum class ReadResult { kBytes, kNothing, kEnd };

// One read of up to 4096 bytes, which replaces bytes. EAGAIN, EWOULDBLOCK and EINTR mean nothing
// yet; end of file (0) or any other error means kEnd.
ReadResult ReadSome(int fd, std::string& bytes) {
  std::array<char, 4096> buffer{};
  const ssize_t n = read(fd, buffer.data(), buffer.size());
  if (n > 0) {
    bytes.assign(buffer.data(), static_cast<std::size_t>(n));
    return ReadResult::kBytes;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return ReadResult::kNothing;
  }
  return ReadResult::kEnd;
}

class Run {
 public:
  Run(const PanelOptions& options, PanelEngine& engine, const PanelStreams& streams)
      : options_(options), engine_(engine), streams_(streams) {}

  int Go(const StopRequest& stop);

 private:
  void AddCall(const std::string& line, PanelMs now);
  void TakeInput(const std::string& bytes, PanelMs now);
  void Flush();
  bool Wait(const StopRequest& stop, PanelMs now);
  void ReadLine(PanelMs now);
  void ReadInput(PanelMs now);
  void Step(PanelMs now);

  const PanelOptions& options_;
  PanelEngine& engine_;
  const PanelStreams& streams_;
  int calls_ = 0;
  int done_ = 0;
  // A bad call line concludes at once, so concluded_ can reach calls_ without the engine ever
  // seeing that call.
  int concluded_ = 0;  // calls with their outcome, done or not
  bool lineOpen_ = true;
  bool inputOpen_ = false;
  std::string partial_;    // a call line not yet ended
  bool overlong_ = false;  // the line being read is past the longest, and is skipped
  std::optional<PanelMs> lingerEnd_;
  bool finishing_ = false;
};

// Every ended line takes the next number, bad ones too, so numbers follow input order. If the line
// is already gone, the engine is told again right after the new call is added.
void Run::AddCall(const std::string& line, PanelMs now) {
  ++calls_;
  CallLineResult call = overlong_ ? CallLineResult{false, {}, "the call line is too long"}
                                  : ParseCallLine(options_.protocol, line);
  if (!call.ok) {
    streams_.err << "kestrani-panel: call " << calls_ << ": " << call.error << std::endl;
    streams_.out << "FAILED " << calls_ << " bad call line" << std::endl;
    ++concluded_;
    return;
  }
  call.item.number = calls_;
  engine_.Add(std::move(call.item), now);
  if (!lineOpen_) engine_.LineLost();
}

void Run::TakeInput(const std::string& bytes, PanelMs now) {
  for (const char c : bytes) {
    if (c != '\n') {
      // Bytes past the limit are dropped rather than buffered; the line is reported as too long
      // when its newline arrives.
      if (partial_.size() < kPanelLongestCallLine) {
        partial_ += c;
      } else {
        overlong_ = true;
      }
      continue;
    }
    const bool blank = partial_.find_first_not_of(" \t\r") == std::string::npos;
    // Lines holding only spaces, tabs and CR are skipped without a number, but an overlong line
    // always counts as a call.
    if (!blank || overlong_) AddCall(partial_, now);
    partial_.clear();
    overlong_ = false;
  }
}

void Run::Flush() {
  const std::string bytes = engine_.TakeBytes();
  if (!bytes.empty() && lineOpen_) {
    const bool fresh = bytes[0] == kEot;
    if (fresh && streams_.pty != nullptr && streams_.pty->UnreadInput() > 0) {
      streams_.pty->DropUnreadInput();
    }
    if (options_.trace) streams_.err << TraceLine("TX", bytes) << std::endl;
    // A failed write closes the line; later engine bytes are discarded.
    if (!WriteAll(streams_.line, bytes)) lineOpen_ = false;
  }
  for (const PanelEvent& event : engine_.TakeEvents()) {
    if (event.outcome == PanelOutcome::kDone) ++done_;
    // Events without an outcome are printed but conclude nothing.
    if (event.outcome != PanelOutcome::kNone) ++concluded_;
    streams_.out << event.line << '\n';
  }
  streams_.out.flush();
}

// Waits for the line, the input, the stop or the next tick; false when a stop was requested.
bool Run::Wait(const StopRequest& stop, PanelMs now) {
  std::optional<PanelMs> until = engine_.NextTick();
  // The linger end shortens the wait only until Finish is called. Example: a tick 500 ms away and
  // the linger ending in 200 ms gives a 200 ms timeout.
  if (lingerEnd_ && !finishing_) until = until ? std::min(*until, *lingerEnd_) : *lingerEnd_;
  // -1 makes poll wait without limit; the clamp turns a passed deadline into 0 and keeps far ones
  // within int.
  const int timeout = until ? static_cast<int>(std::clamp<PanelMs>(*until - now, 0, INT_MAX)) : -1;
  // Input is not polled while 64 calls await outcomes; reading resumes as outcomes arrive.
  const bool reading = inputOpen_ && calls_ - concluded_ < kPanelMostWaitingCalls;
  std::array<pollfd, 3> fds{{{stop.Waitable(), POLLIN, 0},
                             {lineOpen_ ? streams_.line : -1, POLLIN, 0},
                             {reading ? streams_.input : -1, POLLIN, 0}}};
  // A poll failure other than EINTR ends the run like a stop.
  if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return false;
  if (fds[0].revents != 0) return false;
  now = Now();
  if (fds[1].revents != 0) ReadLine(now);
  if (fds[2].revents != 0) ReadInput(now);
  return true;
}

void Run::ReadLine(PanelMs now) {
  std::string bytes;
  const ReadResult read = ReadSome(streams_.line, bytes);
  if (read == ReadResult::kBytes) {
    if (options_.trace) streams_.err << TraceLine("RX", bytes) << std::endl;
    engine_.Receive(bytes, now);
  } else if (read == ReadResult::kEnd) {
    lineOpen_ = false;
    streams_.out << "LINE hang-up" << '\n';
    engine_.LineLost();
  }
}

void Run::ReadInput(PanelMs now) {
  std::string bytes;
  const ReadResult read = ReadSome(streams_.input, bytes);
  if (read == ReadResult::kBytes) TakeInput(bytes, now);
  if (read == ReadResult::kEnd) {
    // A last line without a newline still counts as a call.
    if (!partial_.empty()) TakeInput("\n", now);
    inputOpen_ = false;
  }
}

void Run::Step(PanelMs now) {
  engine_.Tick(now);
  Flush();
  // The linger starts once. Example: lingerMs 1000 with the engine settling at 5000 lets Finish
  // run at 6000 or later.
  if (!inputOpen_ && !lingerEnd_ && engine_.Settled()) lingerEnd_ = now + options_.lingerMs;
  // A lost line skips the rest of the linger.
  if (lingerEnd_ && !finishing_ && (now >= *lingerEnd_ || !lineOpen_)) {
    finishing_ = true;
    engine_.Finish(now);
    Flush();
  }
}

int Run::Go(const StopRequest& stop) {
  PanelMs now = Now();
  for (const PanelItem& call : options_.calls) engine_.Add(call, now);
  calls_ = static_cast<int>(options_.calls.size());
  // Input is read only when the options gave no calls and an input descriptor exists.
  inputOpen_ = options_.calls.empty() && streams_.input >= 0;
  while (true) {
    Step(now);
    if (finishing_ && (engine_.Finished() || !lineOpen_)) break;
    if (!Wait(stop, now)) {
      engine_.Stopped();
      Flush();
      break;
    }
    now = Now();
  }
  // Bad call lines count in calls_ but never in done_, so any of them makes the status 1.
  return done_ == calls_ ? 0 : 1;
}

}  // namespace

// High nibble, then low nibble, from the table: 0x1A gives "1a".
std::string TraceLine(const char* direction, const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string line = direction;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    line += ' ';
    line += kDigits[value >> 4];
    line += kDigits[value & 0xF];
  }
  return line;
}

int RunPanel(const PanelOptions& options, PanelEngine& engine, const PanelStreams& streams,
             const StopRequest& stop) {
  return Run(options, engine, streams).Go(stop);
}

}  // namespace kestrani::panel
