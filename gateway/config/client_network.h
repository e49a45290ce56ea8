// The networks of the clients a front end lets in (smtp_networks): "ADDR/BITS" or "ADDR" (all of
// its bits), IPv4 or IPv6 in numbers, read by the platform's inet_pton; an IPv4 client that comes
// as an IPv4-mapped IPv6 address (::ffff:a.b.c.d on a dual-stack socket) is taken as IPv4.
// Loopback (127.0.0.0/8 and ::1) is the default of every list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrani {

struct ClientNetwork {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
  int prefixBits = 0;                    // 0 .. 32 or 0 .. 128

  bool operator==(const ClientNetwork& other) const {
    return v6 == other.v6 && bytes == other.bytes && prefixBits == other.prefixBits;
  }
};

std::optional<ClientNetwork> ParseClientNetwork(std::string_view text);
std::string ClientNetworkText(const ClientNetwork& network);  // "10.1.0.0/16"
std::vector<ClientNetwork> LoopbackNetworks();

// Whether an address in numbers (as a socket's peer gives it, IPv6 without brackets) lies in
// one of the networks; false for a text that is no address.
bool InNetworks(const std::vector<ClientNetwork>& networks, std::string_view address);

// True when each network lies inside loopback.
bool OnlyLoopback(const std::vector<ClientNetwork>& networks);

}  // namespace kestrani
