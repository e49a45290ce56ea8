// A blocking client of a line protocol (SNPP, SMTP) for the tests that play one: on a connected
// stream socket it was given (TCP on loopback, a local socket), it sends bytes as they are and
// reads the server's lines, each within a time limit.
//
// Line: the next line without its CR LF; "<closed>" at the end of the stream, "<timeout>" when
// none came within waitMs (the client's own wait when not given). Reply: an SMTP-style reply, its
// "NNN-" lines passed over: its last line. Ask: the line sent with CR LF, then the reply (Reply).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/unique_fd.h"

namespace kestrani {

class LineClient {
 public:
  static constexpr int kWaitMs = 5000;

  explicit LineClient(std::uint16_t port, int waitMs = kWaitMs);  // TCP on 127.0.0.1
  explicit LineClient(UniqueFd fd, int waitMs = kWaitMs) : fd_(std::move(fd)), waitMs_(waitMs) {}

  bool Connected() const { return fd_.Get() >= 0; }
  // False when not every byte could be written.
  bool Send(const std::string& bytes);
  std::string Line(int waitMs = 0);
  std::string Reply(int waitMs = 0);
  std::string Ask(const std::string& line);

 private:
  UniqueFd fd_;
  int waitMs_ = kWaitMs;
  std::string pending_;
};

// A connection to the local (Unix stream) socket at path; an invalid descriptor when it failed.
UniqueFd ConnectToLocal(const std::string& path);

}  // namespace kestrani
