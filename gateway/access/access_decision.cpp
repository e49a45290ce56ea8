/*
 * Turns one request's facts into a decision in a fixed order: a bearer token settles it first,
 * then the presence of a session picks one of two paths, and HttpStatusOf maps the decision to a
 * status.
 */
#include "gateway/access/access_decision.h"

namespace kestrani {

namespace {

AccessDecision DecideWithoutSession(const AccessRequest& request) {
  // Only a read from loopback, with the config's opening set, gets in without a session; a change
  // from loopback without a session still needs sign-in.
  const bool openRead =
      request.loopback && request.openOnLoopback && request.method == AccessMethod::kRead;
  return openRead ? AccessDecision::kAllow : AccessDecision::kSignInNeeded;
}

AccessDecision DecideWithSession(const AccessRequest& request) {
  if (request.method == AccessMethod::kRead) return AccessDecision::kAllow;
  if (!request.antiForgeryMatched) return AccessDecision::kBadToken;
  if (request.role != ConsoleRole::kOperator) return AccessDecision::kForbidden;
  return AccessDecision::kAllow;
}

}  // namespace

AccessDecision Decide(const AccessRequest& request) {
  if (request.bearer == BearerToken::kValid) return AccessDecision::kAllow;
  if (request.bearer == BearerToken::kWrong) return AccessDecision::kSignInNeeded;
  return request.hasSession ? DecideWithSession(request) : DecideWithoutSession(request);
}

int HttpStatusOf(AccessDecision decision) {
  switch (decision) {
    case AccessDecision::kAllow:
      return 200;
    case AccessDecision::kSignInNeeded:
      return 401;
    case AccessDecision::kForbidden:
    case AccessDecision::kBadToken:
      return 403;
  }
  return 403;
}

}  // namespace kestrani
