// One SNPP session (RFC 1861, levels 1 and 2 as clients use them), as pure logic: lines in,
// replies out, no sockets and no clock of its own. The server (snpp_server.h) owns the
// connection and its limits (line length, idle time, connection count); the session owns the
// protocol: commands by their first four letters in any case, the page being built, DATA input
// with its size limit, LOGIn, and the codes. What the config says (the users, the names it knows,
// the classes of the service levels) the session asks its policy when it needs it, so that a
// reload of the config is followed at the next command.
//
// OnLine takes one line without its CR LF. Its step has the reply (whole lines, each ending
// CR LF), whether the server closes after sending it, and, for a SEND that has everything, the
// request to submit (intake/page_request.h): the connection hands it to the intake and sends
// OnRefused's reply when the intake refuses it (550 for a message that needs more than four
// pages, for a name the config no longer knows or a group with no one on duty), else OnStored's
// when the commit is done (250 with the page ids, or 554), and reads no further line until then.
//
// PAGEr takes a pager address (digits) or a name of the config's pagers and groups; a name it
// does not know is 550 and the session goes on. The page being built (pagers, message, subject,
// hold time, service level) is one for the whole SEND: HOLDuntil, LEVEl and SUBJect apply to
// every pager of it whether they come before or after PAGEr (sendpage sends them before,
// Net::SNPP after), the last one given counts. LEVEl n (0..11) gives the SEND the class the
// policy maps n to; without one its class is normal. The message is kept as the client's bytes
// (the intake converts it); the subject stands before it, followed by one blank. After a stored
// SEND the page being built starts again (the login stays); after a 554 or a refusal it stays
// as it was, so that the client may SEND again. A pager named twice (a name in any case) is
// paged once. DATA lines are joined by one blank as they are (an empty line adds its blank too);
// an empty DATA block is 550. A failed LOGIn undoes an earlier one.
//
// A local client (SnppClient::kLocal: one on the local socket, whose file's mode and group are
// its access control) needs no LOGIn to SEND, users or not; a LOGIn it sends is checked and
// answered as a network client's is.
//
// Two-way (level 3, two_way.h): 2WAY before the first PAGEr and MESSage makes the pages of the
// next SEND tracked (after it, a SEND is one-way again; RESEt undoes it too); 2WAY once the page
// is being built is 550. The SEND's request then carries a fresh pass code, and OnStored answers
// 960 with the message tag and the pass code. MSTAtus <tag> <pass code>, in any session, asks
// the connection for the page (the step's lookup) and is answered by OnStatus; a tag that is no
// page id is the same 550 as a wrong pass code. The two-way commands a one-way gateway cannot
// honour (PING, EXPTag, NOQUeueing, ACKRead, RTYPe, MCREsponse, KTAG) are 500 as any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/config/config.h"
#include "gateway/intake/page_request.h"
#include "gateway/page/page.h"
#include "gateway/page/page_bounds.h"
#include "gateway/page/priority.h"

namespace kestrani {

struct SnppPolicy {
  // Whether users are configured, asked at each LOGIn and SEND; empty: whether checkLogin is
  // set. Without users LOGIn always succeeds and SEND needs none; with them SEND needs a LOGIn
  // for which checkLogin says true.
  std::function<bool()> loginRequired;
  std::function<bool(std::string_view user, std::string_view password)> checkLogin;
  // Whether a name is a pager's or a group's of the config, asked at PAGEr; empty: none is.
  std::function<bool(std::string_view name)> knowsRecipient;
  // The class of a service level 0..11 (LEVEl), asked at SEND; empty: kDefaultSnppLevels.
  std::function<Priority(std::size_t level)> levelClass;
  std::size_t mostDataBytes =
      std::size_t{64} * 1024;                // a DATA block over this ends the session (421)
  std::size_t mostPagers = kMostRecipients;  // PAGEr beyond this many in one SEND: 552
  // The pass code of a tracked SEND; empty: NewPassCode (two_way.h).
  std::function<std::string()> newPassCode;
};

// What MSTAtus asks about: the page of the message tag, and the pass code given.
struct StatusLookup {
  std::int64_t id = 0;
  std::string passCode;
};

struct SnppStep {
  std::string reply;
  bool close = false;
  std::optional<PageRequest> submit;   // set: submit it, then send OnRefused's or OnStored's reply
  std::optional<StatusLookup> lookup;  // set: read that page, then send OnStatus's reply
};

// Where a session's client is: on the network (TCP), or on the local socket.
enum class SnppClient { kNetwork, kLocal };

class SnppSession {
 public:
  explicit SnppSession(SnppPolicy policy, SnppClient client = SnppClient::kNetwork);

  static std::string Greeting();  // "220 ..." CR LF

  SnppStep OnLine(std::string_view line, UnixMs nowMs);

  // The reply to a SEND the intake refused.
  static std::string OnRefused(IntakeRefusal refusal);

  // The reply to a SEND whose pages were stored (their ids) or could not be (nothing).
  std::string OnStored(const std::optional<std::vector<std::int64_t>>& ids);

  // The reply to MSTAtus, given what the queue holds of the page asked about (nothing: no such
  // page, or the queue could not be read) and its attempts.
  static std::string OnStatus(const StatusLookup& lookup, const std::optional<StoredPage>& page,
                              const std::vector<Attempt>& attempts);

 private:
  struct Draft {
    std::vector<Recipient> pagers;       // addresses and names, each once
    std::optional<std::string> message;  // the client's bytes, unconverted
    std::string subject;
    UnixMs dueMs = 0;
    std::optional<std::size_t> level;  // of LEVEl, 0..11
    bool twoWay = false;               // of 2WAY: the SEND is tracked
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
  SnppStep OnLevel(std::string_view argument);
  SnppStep OnLogin(std::string_view argument);
  SnppStep OnSend(std::string_view argument);
  SnppStep OnReset(std::string_view argument);
  SnppStep OnTwoWay(std::string_view argument);
  bool LoginRequired() const;
  Priority ClassOfSend() const;

  SnppPolicy policy_;
  SnppClient client_;
  Draft draft_;
  bool inData_ = false;
  std::string dataText_;
  bool loggedIn_ = false;
  std::string sentPassCode_;  // of the tracked SEND under way
};

}  // namespace kestrani
