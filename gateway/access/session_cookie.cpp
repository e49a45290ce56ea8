/*
 * Builds Set-Cookie values around one fixed attribute string, and reads the session id from a
 * Cookie header by splitting it on ';', trimming blanks and taking the first pair whose name
 * matches.
 */
#include "gateway/access/session_cookie.h"

#include <algorithm>

#include "gateway/access/random_token.h"

namespace kestrani {

namespace {

std::string CookieWith(std::string_view value, bool secure, std::int64_t maxAgeS) {
  std::string cookie(kSessionCookieName);
  cookie += '=';
  cookie += value;
  cookie += "; Path=/; HttpOnly; SameSite=Strict; Max-Age=";
  // A negative max age becomes 0, the value ClearedCookie also uses, so the cookie expires at
  // once.
  cookie += std::to_string(std::max<std::int64_t>(0, maxAgeS));
  if (secure) cookie += "; Secure";
  return cookie;
}

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string SessionCookie(std::string_view id, bool secure, std::int64_t maxAgeS) {
  return CookieWith(id, secure, maxAgeS);
}

std::string ClearedCookie(bool secure) {
  return CookieWith("", secure, 0);
}

std::optional<std::string> SessionIdOfCookies(std::string_view cookieHeader) {
  if (cookieHeader.size() > kMostCookieHeaderBytes) return std::nullopt;
  while (!cookieHeader.empty()) {
    // find gives npos when no ';' is left, so the last pair runs to the end; remove_prefix then
    // empties the header and the loop ends.
    const std::size_t end = std::min(cookieHeader.find(';'), cookieHeader.size());
    const std::string_view pair = Trimmed(cookieHeader.substr(0, end));
    cookieHeader.remove_prefix(std::min(end + 1, cookieHeader.size()));
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || Trimmed(pair.substr(0, equals)) != kSessionCookieName) {
      continue;
    }
    std::string value(Trimmed(pair.substr(equals + 1)));
    // A malformed first match gives nothing, and later pairs with the same name are not looked at.
    if (!IsRandomTokenForm(value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace kestrani
