// The console's session cookie: the Set-Cookie values, and the session id read out of a
// request's Cookie header (the first kestrani_session, strict on its form, bounded).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gateway/access/session_cookie.h"

namespace kestrani {
namespace {

const std::string kId(64, 'a');
const std::string kOther = std::string(32, '0') + std::string(32, 'f');

TEST(SessionCookie, SetCookieValues) {
  EXPECT_EQ(SessionCookie(kId, false, 43200),
            "kestrani_session=" + kId + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=43200");
  EXPECT_EQ(SessionCookie(kId, true, 60),
            "kestrani_session=" + kId + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=60; Secure");
  EXPECT_EQ(ClearedCookie(false),
            "kestrani_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
  EXPECT_EQ(ClearedCookie(true),
            "kestrani_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0; Secure");
  EXPECT_EQ(SessionCookie(kId, false, -5),
            "kestrani_session=" + kId + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
}

TEST(SessionCookie, ReadsTheFirstSessionOfACookieHeader) {
  const struct {
    std::string header;
    std::optional<std::string> id;
  } cases[] = {
      {"kestrani_session=" + kId, kId},
      {"theme=dark; kestrani_session=" + kId + "; lang=de", kId},
      {"  kestrani_session = " + kId + " \t", kId},
      {"theme=dark;kestrani_session=" + kId, kId},
      {"kestrani_session=" + kId + "; kestrani_session=" + kOther, kId},
      {"kestrani_session=" + kOther + "; kestrani_session=" + kId, kOther},
      {"nameless; =x; kestrani_session=" + kId, kId},
      {"", std::nullopt},
      {"theme=dark", std::nullopt},
      {"kestrani_session=", std::nullopt},
      {"kestrani_session", std::nullopt},
      {"Kestrani_Session=" + kId, std::nullopt},
      {"xkestrani_session=" + kId, std::nullopt},
      {"kestrani_session=" + kId.substr(1), std::nullopt},
      {"kestrani_session=" + kId + "a", std::nullopt},
      {"kestrani_session=" + std::string(64, 'A'), std::nullopt},
      {"kestrani_session=\"" + kId + "\"", std::nullopt},
      {"kestrani_session=" + kId.substr(0, 63) + "g", std::nullopt},
      {"kestrani_session=" + kId.substr(0, 32) + " " + kId.substr(0, 31), std::nullopt},
      {"kestrani_session=bad; kestrani_session=" + kId, std::nullopt},
      {std::string(8192 - 85, 'x') + "=1; kestrani_session=" + kId, kId},
      {std::string(8192 - 84, 'x') + "=1; kestrani_session=" + kId, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionIdOfCookies(c.header), c.id) << c.header.substr(0, 120);
  }
}

}  // namespace
}  // namespace kestrani
