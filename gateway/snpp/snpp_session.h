// One SNPP session (RFC 1861, levels 1 and 2 as clients use them), as pure logic: lines in,
// replies out, no sockets and no clock of its own. The server (snpp_server.h) owns the
// connection and its limits (line length, idle time, connection count); the session owns the
// protocol: commands by their first four letters in any case, the page being built, DATA input
// with its size limit, LOGIn, and the codes.
//
// OnLine takes one line without its CR LF. Its step has the reply (whole lines, each ending
// CR LF), whether the server closes after sending it, and, for a SEND that has everything, the
// request to submit (intake/page_request.h): the connection hands it to the intake and sends
// OnRefused's reply when the intake refuses it (550 for a message that needs more than four
// pages), else OnStored's when the commit is done (250 with the page ids, or 554), and reads no
// further line until then.
//
// The page being built (pagers, message, subject, hold time) is one for the whole SEND: HOLDuntil
// and SUBJect apply to every pager of it whether they come before or after PAGEr (sendpage sends
// them before, Net::SNPP after), the last one given counts. The message is kept as the client's
// bytes (the intake converts it); the subject stands before it, followed by one blank. After a
// stored SEND the page being built starts again (the login stays); after a 554 or a refusal it
// stays as it was, so that the client may SEND again.
// A pager named twice is paged once. DATA lines are joined by one blank as they are (an empty
// line adds its blank too); an empty DATA block is 550. A failed LOGIn undoes an earlier one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/intake/page_request.h"
#include "gateway/page/page_bounds.h"

namespace kestrani {

struct SnppPolicy {
  // Empty: no users are configured, LOGIn always succeeds and SEND needs none. Otherwise SEND
  // needs a LOGIn for which this says true.
  std::function<bool(std::string_view user, std::string_view password)> checkLogin;
  std::size_t mostDataBytes =
      std::size_t{64} * 1024;                // a DATA block over this ends the session (421)
  std::size_t mostPagers = kMostRecipients;  // PAGEr beyond this many in one SEND: 552
};

struct SnppStep {
  std::string reply;
  bool close = false;
  std::optional<PageRequest> submit;  // set: submit it, then send OnRefused's or OnStored's reply
};

class SnppSession {
 public:
  explicit SnppSession(SnppPolicy policy);

  static std::string Greeting();  // "220 ..." CR LF

  SnppStep OnLine(std::string_view line, UnixMs nowMs);

  // The reply to a SEND the intake refused.
  static std::string OnRefused(IntakeRefusal refusal);

  // The reply to a SEND whose pages were stored (their ids) or could not be (nothing).
  std::string OnStored(const std::optional<std::vector<std::int64_t>>& ids);

 private:
  struct Draft {
    std::vector<std::int32_t> pagers;
    std::optional<std::string> message;  // the client's bytes, unconverted
    std::string subject;
    UnixMs dueMs = 0;
  };
  using Handler = SnppStep (SnppSession::*)(std::string_view argument);
  struct Command {
    const char* name;  // the first four letters, in capitals
    Handler handler;
  };
  static const Command kCommands[];

  SnppStep OnCommand(std::string_view line);
  SnppStep OnDataLine(std::string_view line);
  SnppStep OnPage(std::string_view argument);
  SnppStep OnMessage(std::string_view argument);
  SnppStep OnData(std::string_view argument);
  SnppStep OnSubject(std::string_view argument);
  SnppStep OnHold(std::string_view argument);
  SnppStep OnLogin(std::string_view argument);
  SnppStep OnSend(std::string_view argument);
  SnppStep OnReset(std::string_view argument);

  SnppPolicy policy_;
  Draft draft_;
  bool inData_ = false;
  std::string dataText_;
  bool loggedIn_ = false;
};

}  // namespace kestrani
