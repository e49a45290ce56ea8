// Failed sign-ins to the console per address on a fake clock: the wait after too many within
// the window, a success that clears them, addresses apart, and the bound on those remembered.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gateway/access/sign_in_limiter.h"

namespace kestrani {
namespace {

constexpr UnixMs kStart = 1'700'000'000'000;
constexpr std::int64_t kWindowMs = 300'000;

void FailAt(SignInLimiter& limiter, const std::string& address,
            const std::vector<std::int64_t>& atMs) {
  for (std::int64_t at : atMs) limiter.Failed(address, kStart + at);
}

// Each row: failures (ms after kStart), the moment asked, the wait expected (nothing: may try).
TEST(SignInLimiter, WaitsAfterTooManyFailuresWithinTheWindow) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> failedMs;
    std::int64_t askedMs;
    std::optional<std::int64_t> waitS;
  };
  const Case cases[] = {
      {"none", {}, 0, std::nullopt},
      {"four", {0, 1, 2, 3}, 4, std::nullopt},
      {"five", {0, 1, 2, 3, 4}, 5, 300},
      {"five, the wait rounded up", {0, 1, 2, 3, 4}, 1500, 299},
      {"five, a last millisecond", {0, 1, 2, 3, 4}, kWindowMs - 1, 1},
      {"five, the first out of the window", {0, 1, 2, 3, 4}, kWindowMs, std::nullopt},
      {"spread wider than the window",
       {0, 100'000, 200'000, 299'999, 300'000},
       300'001,
       std::nullopt},
      {"the latest five count", {0, 10'000, 20'000, 30'000, 40'000, 50'000}, 60'000, 250},
      {"all long past", {0, 1, 2, 3, 4}, 10 * kWindowMs, std::nullopt},
  };
  for (const Case& c : cases) {
    SignInLimiter limiter;
    FailAt(limiter, "192.0.2.1", c.failedMs);
    EXPECT_EQ(limiter.WaitS("192.0.2.1", kStart + c.askedMs), c.waitS) << c.what;
  }
}

TEST(SignInLimiter, ASuccessClearsAndAddressesAreApart) {
  SignInLimiter limiter;
  FailAt(limiter, "192.0.2.1", {0, 1, 2, 3, 4});
  EXPECT_TRUE(limiter.WaitS("192.0.2.1", kStart + 5));
  EXPECT_FALSE(limiter.WaitS("192.0.2.2", kStart + 5));
  limiter.Succeeded("192.0.2.1");
  EXPECT_FALSE(limiter.WaitS("192.0.2.1", kStart + 5));
  FailAt(limiter, "192.0.2.1", {6, 7, 8, 9});
  EXPECT_FALSE(limiter.WaitS("192.0.2.1", kStart + 10)) << "the count began anew";
  limiter.Succeeded("198.51.100.9");  // never seen: nothing to clear
  EXPECT_EQ(limiter.size(), 1U);
}

TEST(SignInLimiter, RemembersAtMostSoManyAddressesForgettingTheLongestQuiet) {
  SignInLimiter limiter({2, kWindowMs, 3});
  FailAt(limiter, "a", {0, 1});
  FailAt(limiter, "b", {2, 3});
  FailAt(limiter, "c", {4});
  FailAt(limiter, "a", {5});  // a failed lately again: b is now the longest quiet
  FailAt(limiter, "d", {6});
  EXPECT_EQ(limiter.size(), 3U);
  EXPECT_TRUE(limiter.WaitS("a", kStart + 7));
  EXPECT_FALSE(limiter.WaitS("b", kStart + 7)) << "forgotten";
  for (int i = 0; i < 1000; ++i) limiter.Failed("x" + std::to_string(i), kStart + 8);
  EXPECT_EQ(limiter.size(), 3U);

  // An address whose failures have all left the window is forgotten when asked about.
  SignInLimiter quiet({2, kWindowMs, 10});
  FailAt(quiet, "a", {0, 1});
  EXPECT_FALSE(quiet.WaitS("a", kStart + kWindowMs + 1));
  EXPECT_EQ(quiet.size(), 0U);
}

}  // namespace
}  // namespace kestrani
