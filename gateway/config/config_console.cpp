// The operator's console in the config file: whether loopback sees it without a sign-in, whether
// its cookie is for a TLS-fronted listener only, and the lengths of its sessions.
#include "gateway/config/config_reader.h"

namespace kestrani {

namespace {

std::optional<bool> Flag(FileReader& reader, const toml::node& node, const char* key) {
  const std::optional<bool> value = node.value_exact<bool>();
  if (!value) reader.Problem(node, key, "must be true or false");
  return value;
}

// Seconds from kLeastConsoleSessionS to largestS, as milliseconds.
std::optional<std::int64_t> SessionLength(FileReader& reader, const toml::node& node,
                                          const char* key, double largestS) {
  const std::optional<double> s = reader.Seconds(node, key, largestS);
  if (!s) return std::nullopt;
  if (*s < kLeastConsoleSessionS) {
    reader.Problem(node, key, "must be at least 60 seconds");
    return std::nullopt;
  }
  return SecondsToMs(*s, largestS);
}

}  // namespace

void FileReader::ReadConsoleOnLoopback(const toml::node& node, GatewayConfig& config) {
  if (const auto value = Flag(*this, node, "console_on_loopback_without_sign_in")) {
    config.consoleOnLoopbackWithoutSignIn = *value;
  }
}

void FileReader::ReadConsoleSecureCookie(const toml::node& node, GatewayConfig& config) {
  if (const auto value = Flag(*this, node, "console_secure_cookie")) {
    config.consoleSecureCookie = *value;
  }
}

void FileReader::ReadConsoleSessionIdle(const toml::node& node, GatewayConfig& config) {
  if (const auto ms = SessionLength(*this, node, "console_session_idle", kLongestConsoleIdleS)) {
    config.consoleSessionIdleMs = *ms;
  }
}

void FileReader::ReadConsoleSessionLongest(const toml::node& node, GatewayConfig& config) {
  if (const auto ms = SessionLength(*this, node, "console_session_longest", kLongestExpiryS)) {
    config.consoleSessionLongestMs = *ms;
  }
}

}  // namespace kestrani
