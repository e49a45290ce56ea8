// Who may use the operator's console, one request at a time, as pure logic.
//
// A valid bearer token (the HTTP API's) lets a program in, as an operator: a browser never sends
// one on its own, so no cross-site request carries it. A wrong one is refused as unsigned-in.
// Beyond loopback nothing is shown without a session; on loopback the same unless the config
// opens reads there (console_on_loopback_without_sign_in). A change needs a session in every
// case, as the anti-forgery token that guards it comes with the session: a change whose token
// does not match is refused (before the role is looked at), and a viewer's is forbidden.
#pragma once

#include "gateway/config/config.h"

namespace kestrani {

enum class AccessMethod { kRead, kChange };
enum class BearerToken { kNone, kValid, kWrong };

struct AccessRequest {
  bool loopback = false;
  bool openOnLoopback = false;  // the config's console_on_loopback_without_sign_in
  bool hasSession = false;
  ConsoleRole role = ConsoleRole::kViewer;  // the session's
  BearerToken bearer = BearerToken::kNone;
  AccessMethod method = AccessMethod::kRead;
  bool antiForgeryMatched = false;  // the change's token is its session's
};

enum class AccessDecision {
  kAllow,
  kSignInNeeded,  // 401
  kForbidden,     // 403: the role may not
  kBadToken,      // 403: the anti-forgery token is missing or wrong
};

AccessDecision Decide(const AccessRequest& request);

// The HTTP status of a decision: 200 for kAllow, 401, 403.
int HttpStatusOf(AccessDecision decision);

}  // namespace kestrani
