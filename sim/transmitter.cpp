#include "sim/transmitter.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/write_all.h"
#include "sim/frame.h"
#include "sim/frame_airtime.h"
#include "sim/frame_report.h"

namespace kestrani {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kQuietLine{1000};    // a begun frame is taken as it is after this
constexpr milliseconds kStalledLine{1000};  // a write gives up when the line takes nothing
constexpr milliseconds kAnswerTaken{2000};  // with once: longest wait for the program to read
constexpr milliseconds kPollAgain{20};
constexpr std::size_t kFloodPiece = 256;
constexpr const char* kAccepted = "\x19\x4f\x4b";  // 0x19 'O' 'K'
constexpr const char* kRefused = "\x19\x45\x52";   // 0x19 'E' 'R'

void Report(std::ostream& report, const std::string& line) {
  report << line << '\n' << std::flush;
}

void WriteToLog(int logFd, std::string_view bytes) {
  if (logFd >= 0) WriteAll(logFd, bytes);
}

// Writes as much of bytes as the line takes in one write call, waiting for room while the line
// is full; gives up when it has taken nothing for kStalledLine or a stop is requested.
std::size_t WriteOnce(int fd, std::string_view bytes, const StopRequest& stop) {
  while (true) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return 0;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop.Waitable(), POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(kStalledLine.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[1].revents != 0 || (fds[0].revents & POLLOUT) == 0) return 0;
  }
}

// Writes all of bytes in pieces of at most piece bytes, each with a write of its own.
std::size_t WriteInPieces(int fd, std::string_view bytes, std::size_t piece,
                          const StopRequest& stop) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::size_t n = WriteOnce(fd, bytes.substr(written, piece), stop);
    if (n == 0) break;
    written += n;
  }
  return written;
}

std::string Shortfall(std::size_t written, std::size_t wanted) {
  if (written == wanted) return {};
  return " (the line took only " + std::to_string(written) + " of " + std::to_string(wanted) +
         " bytes)";
}

void SendChunks(const PseudoTerminal& line, const std::vector<std::string>& chunks,
                const SimOptions& options, const StopRequest& stop, std::ostream& report) {
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0 && stop.WaitFor(milliseconds(options.gapMs))) return;
    const std::string& chunk = chunks[i];
    const std::size_t written = WriteInPieces(line.Master(), chunk, chunk.size(), stop);
    Report(report,
           "reply: " + HexBytes(chunk.substr(0, written)) + Shortfall(written, chunk.size()));
    if (written < chunk.size()) return;
  }
}

void SendFlood(const PseudoTerminal& line, std::size_t count, const StopRequest& stop,
               std::ostream& report) {
  const std::string flood(count, 'x');
  const std::size_t written = WriteInPieces(line.Master(), flood, kFloodPiece, stop);
  Report(report, "flood: " + std::to_string(written) + " bytes of 'x'" + Shortfall(written, count));
}

// The time from the end of a frame to its answer: with an airtime, what a well-formed page needs
// on air, and --delay on top.
milliseconds AnswerDelay(const FrameVerdict& verdict, const SimOptions& options) {
  const milliseconds delay(options.delayMs);
  if (options.airtimeBitRate == 0) return delay;
  const std::optional<Airtime> airtime = FrameAirtime(verdict, options.airtimeBitRate);
  if (!airtime) return delay;
  return delay + milliseconds(airtime->milliseconds);
}

// Answers one frame as the options say; true when something was sent.
bool Answer(const PseudoTerminal& line, const FrameVerdict& verdict, const SimOptions& options,
            const StopRequest& stop, std::ostream& report) {
  if (options.answer == AnswerKind::kSilent) return false;
  if (stop.WaitFor(AnswerDelay(verdict, options))) return false;
  switch (options.answer) {
    case AnswerKind::kVerdict:
      SendChunks(line, {verdict.wellFormed ? kAccepted : kRefused}, options, stop, report);
      break;
    case AnswerKind::kScripted:
      SendChunks(line, options.replyChunks, options, stop, report);
      break;
    case AnswerKind::kFlood:
      SendFlood(line, options.floodBytes, stop, report);
      break;
    case AnswerKind::kSilent:
      break;
  }
  return true;
}

// Reports one frame and answers it; true when something was sent.
bool HandleFrame(const PseudoTerminal& line, const std::string& frame, const SimOptions& options,
                 const StopRequest& stop, std::ostream& report) {
  const FrameVerdict verdict = CheckFrame(frame);
  for (const std::string& text : FrameReport(frame, verdict)) Report(report, text);
  return Answer(line, verdict, options, stop, report);
}

// Closes the line once the program has read what was sent (or after kAnswerTaken).
void EndLine(PseudoTerminal& line, bool answered, const StopRequest& stop) {
  if (answered) {
    for (milliseconds waited{0}; waited < kAnswerTaken; waited += kPollAgain) {
      if (stop.WaitFor(kPollAgain)) break;
      if (waited >= 2 * kPollAgain && line.UnreadInput() == 0) break;
    }
  }
  line.CloseMaster();
}

// Waits for bytes on the line; gives the frames they complete, or the begun frame once the line
// has been quiet, and nothing when a stop was requested.
std::optional<std::vector<std::string>> ReceiveFrames(const PseudoTerminal& line,
                                                      FrameCollector& collector,
                                                      const StopRequest& stop, int logFd) {
  pollfd fds[2] = {{line.Master(), POLLIN, 0}, {stop.Waitable(), POLLIN, 0}};
  const int timeout = collector.HasUnfinished() ? static_cast<int>(kQuietLine.count()) : -1;
  const int ready = poll(fds, 2, timeout);
  if (ready < 0 && errno != EINTR) return std::nullopt;
  if (fds[1].revents != 0) return std::nullopt;
  if (ready == 0) return std::vector<std::string>{collector.TakeUnfinished()};
  char chunk[4096];
  const ssize_t n = ready > 0 ? read(line.Master(), chunk, sizeof chunk) : 0;
  if (n > 0) {
    const std::string_view bytes(chunk, static_cast<std::size_t>(n));
    WriteToLog(logFd, bytes);
    if (!collector.HasUnfinished()) line.DropUnreadInput();  // left over from an earlier run
    return collector.Add(bytes);
  }
  if (ready > 0 && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
    // The line has failed; look again a little later rather than spin.
    if (stop.WaitFor(kPollAgain * 5)) return std::nullopt;
  }
  return std::vector<std::string>{};
}

}  // namespace

void ServeLine(PseudoTerminal& line, const SimOptions& options, const StopRequest& stop,
               std::ostream& report, int logFd) {
  FrameCollector collector;
  while (const auto frames = ReceiveFrames(line, collector, stop, logFd)) {
    for (const std::string& frame : *frames) {
      const bool answered = HandleFrame(line, frame, options, stop, report);
      if (options.once) return EndLine(line, answered, stop);
      if (stop.Requested()) return;
    }
  }
}

}  // namespace kestrani
