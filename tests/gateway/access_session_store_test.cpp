// The console's sessions on a fake clock: random ids and tokens, idle and absolute expiry, the
// ways to drop sessions (one, a user's, those a reloaded config no longer has a user for), and
// the bound on their number.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gateway/access/random_token.h"
#include "gateway/access/session_store.h"

namespace kestrani {
namespace {

constexpr std::int64_t kIdleMs = 1000;
constexpr std::int64_t kLongestMs = 5000;
constexpr UnixMs kStart = 1'700'000'000'000;

TEST(SessionStore, ASessionHasRandomIdAndTokenOfItsOwn) {
  SessionStore store(kIdleMs, kLongestMs);
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::optional<ConsoleSession> made = store.Create("alice", ConsoleRole::kViewer, kStart);
    ASSERT_TRUE(made);
    EXPECT_TRUE(IsRandomTokenForm(made->id)) << made->id;
    EXPECT_TRUE(IsRandomTokenForm(made->antiForgeryToken)) << made->antiForgeryToken;
    EXPECT_TRUE(seen.insert(made->id).second);
    EXPECT_TRUE(seen.insert(made->antiForgeryToken).second);
  }
  const ConsoleSession made = *store.Create("bob", ConsoleRole::kOperator, kStart);
  const std::optional<ConsoleSession> found = store.Find(made.id, kStart + 1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->user, "bob");
  EXPECT_EQ(found->role, ConsoleRole::kOperator);
  EXPECT_EQ(found->antiForgeryToken, made.antiForgeryToken);
  EXPECT_FALSE(store.Find(made.antiForgeryToken, kStart + 1)) << "a token is no id";
  for (const std::string& wrong : {std::string(), made.id.substr(1), made.id + "0"}) {
    EXPECT_FALSE(store.Find(wrong, kStart + 1)) << wrong;
  }
}

// Each row: the times the session is looked up at (after kStart), and whether each finds it.
TEST(SessionStore, ExpiresWhenIdleOrTooOld) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> afterMs;
    std::vector<bool> found;
  };
  const Case cases[] = {
      {"within the idle time", {999}, {true}},
      {"idle for the idle time", {1000}, {false}},
      {"each use gives the idle time again", {900, 1800, 2700}, {true, true, true}},
      {"idle after a use", {900, 1900}, {true, false}},
      {"used all along, until the longest",
       {900, 1800, 2700, 3600, 4500, 4999, 5000},
       {true, true, true, true, true, true, false}},
      {"gone once expired", {1000, 1001}, {false, false}},
      {"a clock gone back keeps the last use", {500, 100, 1200}, {true, true, true}},
  };
  for (const Case& c : cases) {
    SessionStore store(kIdleMs, kLongestMs);
    const std::string id = store.Create("alice", ConsoleRole::kOperator, kStart)->id;
    for (std::size_t i = 0; i < c.afterMs.size(); ++i) {
      EXPECT_EQ(store.Find(id, kStart + c.afterMs[i]).has_value(), c.found[i])
          << c.what << ", at " << c.afterMs[i];
    }
    if (!c.found.back()) {
      EXPECT_EQ(store.size(), 0U) << c.what << ": an expired one is dropped";
    }
  }
}

TEST(SessionStore, LeftMsIsTheAbsoluteExpiry) {
  SessionStore store(kIdleMs, kLongestMs);
  const ConsoleSession made = *store.Create("alice", ConsoleRole::kOperator, kStart);
  EXPECT_EQ(store.LeftMs(made, kStart), kLongestMs);
  EXPECT_EQ(store.LeftMs(made, kStart + 4000), 1000);
  EXPECT_EQ(store.LeftMs(made, kStart + 9000), 0);
}

TEST(SessionStore, AReloadsLengthsHoldForTheSessionsMade) {
  SessionStore store(kIdleMs, kLongestMs);
  const ConsoleSession made = *store.Create("alice", ConsoleRole::kOperator, kStart);
  store.SetLengths(kIdleMs, 2000);
  EXPECT_EQ(store.LeftMs(made, kStart), 2000);
  ASSERT_TRUE(store.Find(made.id, kStart + 900));
  ASSERT_TRUE(store.Find(made.id, kStart + 1800));
  EXPECT_FALSE(store.Find(made.id, kStart + 2000)) << "the new longest";
  const std::string other = store.Create("bob", ConsoleRole::kViewer, kStart)->id;
  store.SetLengths(100, kLongestMs);
  EXPECT_FALSE(store.Find(other, kStart + 100)) << "the new idle time";
}

TEST(SessionStore, DropsOneAUsersOrThoseAReloadLacks) {
  SessionStore store(kIdleMs, kLongestMs);
  const std::string alice1 = store.Create("alice", ConsoleRole::kOperator, kStart)->id;
  const std::string alice2 = store.Create("alice", ConsoleRole::kOperator, kStart)->id;
  const std::string bob = store.Create("bob", ConsoleRole::kViewer, kStart)->id;
  const std::string carol = store.Create("carol", ConsoleRole::kViewer, kStart)->id;

  EXPECT_TRUE(store.Remove(alice1));
  EXPECT_FALSE(store.Remove(alice1));
  EXPECT_FALSE(store.Find(alice1, kStart));
  EXPECT_TRUE(store.Find(alice2, kStart));

  EXPECT_EQ(store.RemoveUser("alice"), 1U);
  EXPECT_FALSE(store.Find(alice2, kStart));
  EXPECT_EQ(store.RemoveUser("alice"), 0U);

  // A reload whose config has carol but no longer bob.
  EXPECT_EQ(store.Keep([](const ConsoleSession& s) { return s.user == "carol"; }), 1U);
  EXPECT_FALSE(store.Find(bob, kStart));
  EXPECT_TRUE(store.Find(carol, kStart));
  EXPECT_EQ(store.size(), 1U);
}

TEST(SessionStore, BeyondTheMostTheExpiredThenTheLongestUnusedGo) {
  SessionStore store(kIdleMs, kLongestMs, 3);
  const std::string a = store.Create("a", ConsoleRole::kOperator, kStart)->id;
  const std::string b = store.Create("b", ConsoleRole::kOperator, kStart + 100)->id;
  const std::string c = store.Create("c", ConsoleRole::kOperator, kStart + 200)->id;
  ASSERT_TRUE(store.Find(a, kStart + 300));  // a used since b
  const std::string d = store.Create("d", ConsoleRole::kOperator, kStart + 400)->id;
  EXPECT_EQ(store.size(), 3U);
  EXPECT_FALSE(store.Find(b, kStart + 400)) << "b was used longest ago";
  EXPECT_TRUE(store.Find(a, kStart + 400) && store.Find(c, kStart + 400) &&
              store.Find(d, kStart + 400));

  // At kStart + 1450 a and c (used at 400) are idle, d (used at 1300) not: both idle ones go.
  ASSERT_TRUE(store.Find(d, kStart + 1300));
  const std::string e = store.Create("e", ConsoleRole::kOperator, kStart + 1450)->id;
  EXPECT_EQ(store.size(), 2U);
  EXPECT_TRUE(store.Find(d, kStart + 1450) && store.Find(e, kStart + 1450));

  for (int i = 0; i < 50; ++i) store.Create("f", ConsoleRole::kViewer, kStart + 1500);
  EXPECT_EQ(store.size(), 3U);
}

}  // namespace
}  // namespace kestrani
