// Who may use the operator's console: the decision of a request by where it comes from, the
// config's flag, its session and role, a bearer token, a read or a change, and the anti-forgery
// token, as a table.
#include "gateway/access/access_decision.h"

#include <gtest/gtest.h>

namespace kestrani {
namespace {

constexpr AccessMethod kRead = AccessMethod::kRead;
constexpr AccessMethod kChange = AccessMethod::kChange;
constexpr ConsoleRole kOperator = ConsoleRole::kOperator;
constexpr ConsoleRole kViewer = ConsoleRole::kViewer;
constexpr AccessDecision kAllow = AccessDecision::kAllow;
constexpr AccessDecision kSignIn = AccessDecision::kSignInNeeded;
constexpr AccessDecision kForbidden = AccessDecision::kForbidden;
constexpr AccessDecision kBadToken = AccessDecision::kBadToken;

TEST(AccessDecision, ByPlaceSessionRoleMethodAndTokens) {
  struct Case {
    const char* what;
    AccessRequest request;
    AccessDecision expected;
  };
  const BearerToken none = BearerToken::kNone;
  const Case cases[] = {
      // loopback, open, session, role, bearer, method, token matched
      {"beyond loopback, no session, a read",
       {false, false, false, kViewer, none, kRead, false},
       kSignIn},
      {"beyond loopback the flag opens nothing",
       {false, true, false, kViewer, none, kRead, false},
       kSignIn},
      {"loopback, no session, a read", {true, false, false, kViewer, none, kRead, false}, kSignIn},
      {"loopback opened, a read", {true, true, false, kViewer, none, kRead, false}, kAllow},
      {"loopback opened, a change needs a session",
       {true, true, false, kViewer, none, kChange, true},
       kSignIn},
      {"a viewer reads", {false, false, true, kViewer, none, kRead, false}, kAllow},
      {"an operator reads", {false, false, true, kOperator, none, kRead, false}, kAllow},
      {"an operator changes", {false, false, true, kOperator, none, kChange, true}, kAllow},
      {"an operator on loopback changes",
       {true, true, true, kOperator, none, kChange, true},
       kAllow},
      {"an operator's change without the token",
       {false, false, true, kOperator, none, kChange, false},
       kBadToken},
      {"on loopback too", {true, true, true, kOperator, none, kChange, false}, kBadToken},
      {"a viewer's change", {false, false, true, kViewer, none, kChange, true}, kForbidden},
      {"a viewer's change without the token: the token first",
       {false, false, true, kViewer, none, kChange, false},
       kBadToken},
      {"a valid bearer token reads",
       {false, false, false, kViewer, BearerToken::kValid, kRead, false},
       kAllow},
      {"a valid bearer token changes",
       {false, false, false, kViewer, BearerToken::kValid, kChange, false},
       kAllow},
      {"a wrong bearer token, even with a session",
       {false, false, true, kOperator, BearerToken::kWrong, kChange, true},
       kSignIn},
      {"a wrong bearer token on open loopback",
       {true, true, false, kViewer, BearerToken::kWrong, kRead, false},
       kSignIn},
  };
  for (const Case& c : cases) EXPECT_EQ(Decide(c.request), c.expected) << c.what;
}

TEST(AccessDecision, HttpStatusOfEach) {
  EXPECT_EQ(HttpStatusOf(kAllow), 200);
  EXPECT_EQ(HttpStatusOf(kSignIn), 401);
  EXPECT_EQ(HttpStatusOf(kForbidden), 403);
  EXPECT_EQ(HttpStatusOf(kBadToken), 403);
}

}  // namespace
}  // namespace kestrani
