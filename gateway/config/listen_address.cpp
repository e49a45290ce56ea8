// The listen addresses of config.h: read, written and judged.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "base/decimal_text.h"
#include "gateway/config/config.h"

namespace kestrani {

namespace {

constexpr std::uint64_t kHighestPort = 65535;

// An address of the family (AF_INET into an in_addr, AF_INET6 into an in6_addr) in numbers.
template <int kFamily, typename Parsed>
bool IsAddressOf(const std::string& host) {
  Parsed parsed{};
  return inet_pton(kFamily, host.c_str(), &parsed) == 1;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.find('\0') != std::string::npos) return std::nullopt;
  const std::optional<std::uint64_t> port =
      ParseDecimal(std::string_view(text).substr(colon + 1), kHighestPort, 5);
  if (!port) return std::nullopt;  // port 0 asks the system for a free one
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) {
    host = host.substr(1, host.size() - 2);
    if (!IsAddressOf<AF_INET6, in6_addr>(host)) return std::nullopt;
  } else if (!IsAddressOf<AF_INET, in_addr>(host)) {
    return std::nullopt;
  }
  return ListenAddress{host, static_cast<std::uint16_t>(*port)};
}

std::string ListenAddressText(const ListenAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  const std::string host = ipv6 ? "[" + address.host + "]" : address.host;
  return host + ":" + std::to_string(address.port);
}

bool IsLoopback(const ListenAddress& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.host.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6) != 0;
  }
  return false;
}

}  // namespace kestrani
