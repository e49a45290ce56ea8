// A page handed to a gateway and followed there until the transmitter's answer, over the
// gateway's SNPP (RFC 1861, level 3): the greeting, LOGIn when a login is given, 2WAY, PAGEr,
// the message as one DATA line, SEND (answered 960 with the message tag and the pass code), then
// MSTAtus with both until the page is delivered (880), the gateway gave up on it (780), or the
// bound runs out; QUIT at the end. Every reply is awaited within kReplyBoundMs.
//
// Hand runs the steps up to the SEND: true once the gateway took the page (Id() is its id there);
// false and the reason (the gateway's refusal in its own words, or why it could not be reached).
// Follow then asks for the page's state, pausing between two questions through pause (which
// returns true when a key ended the pause; the first pauses are kFirstPollMs, from two seconds on
// kLaterPollMs), until the bound (kNoTimeLimit: none) runs out. The message is sent as it is given:
// UTF-8 without control bytes.
//
// With KESTRANI_TRACE set, every line sent and received is traced (the password masked).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "handoff/gateway_address.h"
#include "handoff/gateway_login.h"
#include "handoff/gateway_socket.h"

namespace kestrani {

inline constexpr std::int32_t kReplyBoundMs = 10000;
inline constexpr std::int32_t kFirstPollMs = 100;
inline constexpr std::int32_t kLaterPollMs = 500;

struct GatewayOutcome {
  enum class Kind {
    kConfirmed,  // the transmitter confirmed the page
    kGaveUp,     // the gateway gave up on it: refused, not confirmed, or expired
    kWaiting,    // still in the gateway's queue when the wait ended
  };
  Kind kind = Kind::kWaiting;
  std::string answer;  // the transmitter's answer to the last attempt, as the gateway recorded it
  std::string words;   // kGaveUp: the gateway's words; kWaiting: why the wait ended early, or empty
};

class GatewayPage {
 public:
  using Pause = std::function<bool(std::int32_t ms)>;

  GatewayPage(GatewayAddress address, std::optional<GatewayLogin> login);

  bool Hand(std::int32_t pagerAddress, const std::string& message, std::string& reason);
  std::int64_t Id() const { return id_; }
  GatewayOutcome Follow(std::int32_t boundMs, const Pause& pause);

 private:
  struct Reply {
    int code = 0;
    std::string text;  // after the code and its blank
  };

  std::optional<Reply> Ask(const std::string& line, const std::string& traced);
  std::optional<Reply> NextReply();
  // The reply when its code is code; else nothing, and the reason: the gateway "refused what".
  std::optional<Reply> Expect(const std::string& line, int code, std::string& reason,
                              const std::string& traced = {}, const std::string& what = "the page");
  void Quit();

  GatewayAddress address_;
  std::optional<GatewayLogin> login_;
  GatewaySocket socket_;
  std::string input_;
  std::int64_t id_ = 0;
  std::string passCode_;
};

// The answer bytes at the end of a status text ("... Message Delivered, answer 19 4f 4b"); empty
// for ", no answer" or none. Pure.
std::string AnswerOfStatus(const std::string& text);

}  // namespace kestrani
