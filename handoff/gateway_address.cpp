#include "handoff/gateway_address.h"

#include <algorithm>
#include <utility>

namespace kestrani {

namespace {

constexpr std::string_view kUnixPrefix = "unix:";
constexpr long kMostPort = 65535;

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= kMostPort;
}

// An IPv4 or IPv6 address by its characters (the connect reads it); localhost.
bool LooksLikeIpAddress(std::string_view host) {
  if (host == "localhost") return true;
  return std::all_of(host.begin(), host.end(), [](char c) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return hex || c == '.' || c == ':';
  });
}

std::optional<GatewayAddress> Refuse(std::string& reason, std::string_view text,
                                     std::string_view why) {
  reason = std::string(kGatewayVariable) + ": " + Quoted(text) + " " + std::string(why) +
           ": give HOST:PORT or unix:/path";
  return std::nullopt;
}

}  // namespace

std::string GatewayAddress::Text() const {
  if (IsLocal()) return std::string(kUnixPrefix) + socketPath;
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

GatewayAddress LocalGateway(std::string path) {
  GatewayAddress address;
  address.socketPath = std::move(path);
  return address;
}

std::optional<GatewayAddress> ParseGatewayAddress(std::string_view text, std::string& reason) {
  if (text.substr(0, kUnixPrefix.size()) == kUnixPrefix) {
    const std::string_view path = text.substr(kUnixPrefix.size());
    if (path.empty() || path.front() != '/') return Refuse(reason, text, "is no absolute path");
    return LocalGateway(std::string(path));
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return Refuse(reason, text, "has no port");
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (!IsPort(port)) return Refuse(reason, text, "has no port 1..65535");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return Refuse(reason, text, "has an IPv6 address without brackets");
  }
  if (host.empty()) return Refuse(reason, text, "has no host");
  if (!LooksLikeIpAddress(host)) {
    return Refuse(reason, text, "has no IP address (or localhost) as its host");
  }
  GatewayAddress address;
  address.host = std::string(host);
  address.port = std::string(port);
  return address;
}

}  // namespace kestrani
