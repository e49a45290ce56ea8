// Where a gateway listens, as KESTRANI_GATEWAY names it: "unix:/run/kestrani/kestranid.sock" (the
// gateway's local socket, an absolute path) or "HOST:PORT" (an IPv4 address, an IPv6 address in
// brackets, "[::1]:444", or localhost; the port 1..65535 in decimal). Host names are not looked
// up: the program is linked statically, and the system's resolver cannot be.
//
// ParseGatewayAddress gives the address, or nothing and the reason, such as
// "KESTRANI_GATEWAY: \"gw\" has no port: give HOST:PORT or unix:/path". Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrani {

struct GatewayAddress {
  std::string socketPath;  // set: the gateway's local socket; empty: host and port
  std::string host;        // without brackets
  std::string port;        // decimal

  bool IsLocal() const { return !socketPath.empty(); }
  // "unix:/run/kestrani/kestranid.sock", "gw.example:444", "[::1]:444".
  std::string Text() const;
};

inline constexpr char kGatewayVariable[] = "KESTRANI_GATEWAY";

std::optional<GatewayAddress> ParseGatewayAddress(std::string_view text, std::string& reason);

// The gateway's local socket at path.
GatewayAddress LocalGateway(std::string path);

}  // namespace kestrani
