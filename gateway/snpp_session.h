// One SNPP session (RFC 1861, levels 1 and 2 as clients use them), as pure logic: lines in,
// replies out, no sockets and no clock of its own. The server (snpp_server.h) owns the
// connection and its limits (line length, idle time, connection count); the session owns the
// protocol: commands by their first four letters in any case, the page being built, DATA input
// with its size limit, LOGIn, and the codes.
//
// OnLine takes one line without its CR LF. Its step has the reply (whole lines, each ending
// CR LF), whether the server closes after sending it, and, for a SEND that has everything, the
// pages to store: the server hands those to the queue and sends OnStored's reply when the commit
// is done (250 with the page ids, or 554), and reads no further line until then.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/clock.h"
#include "gateway/page_queue.h"

namespace kestrani {

struct SnppPolicy {
  // Empty: no users are configured, LOGIn always succeeds and SEND needs none. Otherwise SEND
  // needs a LOGIn for which this says true.
  std::function<bool(std::string_view user, std::string_view password)> checkLogin;
  std::size_t mostDataBytes = 64 * 1024;  // a DATA block over this ends the session (421)
};

struct SnppStep {
  std::string reply;
  bool close = false;
  std::vector<NewPage> store;  // non-empty: store these, then send OnStored's reply
};

class SnppSession {
 public:
  explicit SnppSession(SnppPolicy policy);

  static std::string Greeting();  // "220 ..." CR LF

  SnppStep OnLine(std::string_view line, UnixMs nowMs);

  // The reply to a SEND whose pages were stored (their ids) or could not be (nothing).
  std::string OnStored(const std::optional<std::vector<std::int64_t>>& ids);

 private:
  // the page being built: pagers, message, subject, hold time, login, DATA state ...
};

}  // namespace kestrani
