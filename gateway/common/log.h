// The gateway's log: one line per event on standard error, each starting with the <N> priority
// prefix that journald reads (<3> error, <4> warning, <5> notice, <6> info, <7> debug).
//
// Lines name page ids, addresses, lengths and outcomes, never a message text. Safe to use from
// several threads; a line is written whole with one write. A control byte in a line (from a
// client's input, say) is written as '?', so that one event stays one line.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrani {

enum class LogPriority { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6, kDebug = 7 };

// Page ids for a log line: "17 18 19".
std::string IdsText(const std::vector<std::int64_t>& ids);

class Log {
 public:
  explicit Log(int fd = 2) : fd_(fd) {}

  void Write(LogPriority priority, std::string_view text);
  void Error(std::string_view text) { Write(LogPriority::kError, text); }
  void Warning(std::string_view text) { Write(LogPriority::kWarning, text); }
  void Notice(std::string_view text) { Write(LogPriority::kNotice, text); }
  void Info(std::string_view text) { Write(LogPriority::kInfo, text); }

 private:
  int fd_;
  std::mutex mutex_;
};

}  // namespace kestrani
