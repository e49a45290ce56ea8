// A raw SNPP (or SMTP: smtp_socket.h) connection from the test to the gateway over TCP on
// 127.0.0.1: bytes out exactly as given (CR LF only where the caller puts it), replies in. It may
// be bound to a source address of the loopback network first (127.0.0.3, say), so that the
// gateway sees another client.
//
// ReadReply reads one reply: lines until one whose code is followed by a blank (so "214-" or
// "250-" lines of a longer reply are taken with it), and gives its code; code -1 and `closed` when
// the connection ended first, code -1 alone when nothing came within the timeout. Command sends a
// line with CR LF and reads its reply. Sending never raises SIGPIPE; a send on a connection the
// gateway closed is false, and so is SendWithin's when the bytes did not all go within the time
// (the gateway reads no more). Closed() waits for the end of the connection (EOF or reset),
// reading and dropping what comes; Reset() waits for a reset without reading (a gateway that
// closes a connection whose bytes it left unread resets it).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace gateway_e2e {

using Duration = std::chrono::milliseconds;

struct SnppReply {
  int code = -1;
  bool closed = false;
  std::string text;  // every line of the reply, with their CR LF
  std::string last;  // the last line, with its CR LF ("250 ENHANCEDSTATUSCODES" of EHLO's)
};

class SnppSocket {
 public:
  // Connects from `from` (an IPv4 address; "": the kernel's choice); Connected() is false when
  // the connection could not be made.
  explicit SnppSocket(int port, const std::string& from = "");

  bool Connected() const { return fd_.Valid(); }
  bool Send(std::string_view bytes);
  bool SendWithin(std::string_view bytes, Duration timeout);
  SnppReply ReadReply(Duration timeout = Duration{10000});
  SnppReply Command(std::string_view line, Duration timeout = Duration{10000});
  bool Closed(Duration timeout = Duration{10000});
  bool Reset(Duration timeout);
  void Close() { fd_.Reset(); }

 private:
  // Reads what is there into pending_ within the time left; false at the end of the stream.
  bool Fill(std::chrono::steady_clock::time_point deadline, bool& timedOut);

  kestrani::UniqueFd fd_;
  std::string pending_;
};

// The page ids a 250 reply names: every number in its text after the code.
std::vector<std::int64_t> PageIds(const std::string& reply);

}  // namespace gateway_e2e
