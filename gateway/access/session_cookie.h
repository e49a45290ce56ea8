// The console's session cookie. SessionCookie and ClearedCookie give a Set-Cookie header's value
// (kestrani_session, Path=/, HttpOnly, SameSite=Strict, Max-Age, Secure where asked: a listener
// behind a TLS proxy). SessionIdOfCookies reads a request's Cookie header value (RFC 6265
// cookie-string: pairs split on ';', blanks around them trimmed): the value of the first
// kestrani_session pair, when it has the form of an id (random_token.h); nothing for a missing
// or malformed one, or for a header longer than kMostCookieHeaderBytes (strict and bounded: a
// browser sends back what we set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrani {

constexpr std::string_view kSessionCookieName = "kestrani_session";
constexpr std::size_t kMostCookieHeaderBytes = 8192;

std::string SessionCookie(std::string_view id, bool secure, std::int64_t maxAgeS);
std::string ClearedCookie(bool secure);
std::optional<std::string> SessionIdOfCookies(std::string_view cookieHeader);

}  // namespace kestrani
