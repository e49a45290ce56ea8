#include "gateway/config/client_network.h"

#include <arpa/inet.h>

#include "base/decimal_text.h"

namespace kestrani {

namespace {

// The address of a text in numbers, as a network of all its bits.
std::optional<ClientNetwork> AddressOf(std::string_view text) {
  const std::string address(text);
  ClientNetwork network;
  if (inet_pton(AF_INET, address.c_str(), network.bytes.data()) == 1) {
    network.prefixBits = 32;
    return network;
  }
  if (inet_pton(AF_INET6, address.c_str(), network.bytes.data()) != 1) return std::nullopt;
  network.v6 = true;
  network.prefixBits = 128;
  constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  bool mapped = true;
  for (std::size_t i = 0; i < 12; ++i) mapped = mapped && network.bytes[i] == kMapped[i];
  if (mapped) {
    for (std::size_t i = 0; i < 4; ++i) network.bytes[i] = network.bytes[12 + i];
    for (std::size_t i = 4; i < 16; ++i) network.bytes[i] = 0;
    network.v6 = false;
    network.prefixBits = 32;
  }
  return network;
}

bool Contains(const ClientNetwork& network, const ClientNetwork& address) {
  if (network.v6 != address.v6) return false;
  int bits = network.prefixBits;
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    const auto mask = static_cast<std::uint8_t>(bits >= 8 ? 0xff : 0xff << (8 - bits));
    if ((network.bytes[i] & mask) != (address.bytes[i] & mask)) return false;
  }
  return true;
}

}  // namespace

std::optional<ClientNetwork> ParseClientNetwork(std::string_view text) {
  const std::size_t slash = text.find('/');
  std::optional<ClientNetwork> network = AddressOf(text.substr(0, slash));
  if (!network || slash == std::string_view::npos) return network;
  const int most = network->v6 ? 128 : 32;
  const std::optional<std::uint64_t> bits =
      ParseDecimal(text.substr(slash + 1), static_cast<std::uint64_t>(most), 3);
  if (!bits) return std::nullopt;
  network->prefixBits = static_cast<int>(*bits);
  return network;
}

std::string ClientNetworkText(const ClientNetwork& network) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(network.v6 ? AF_INET6 : AF_INET, network.bytes.data(), text, sizeof text);
  return std::string(text) + "/" + std::to_string(network.prefixBits);
}

std::vector<ClientNetwork> LoopbackNetworks() {
  return {*ParseClientNetwork("127.0.0.0/8"), *ParseClientNetwork("::1")};
}

bool InNetworks(const std::vector<ClientNetwork>& networks, std::string_view address) {
  const std::optional<ClientNetwork> client = AddressOf(address);
  if (!client) return false;
  for (const ClientNetwork& network : networks) {
    if (Contains(network, *client)) return true;
  }
  return false;
}

bool OnlyLoopback(const std::vector<ClientNetwork>& networks) {
  const std::vector<ClientNetwork> loopback = LoopbackNetworks();
  for (const ClientNetwork& network : networks) {
    const bool inside =
        (!network.v6 && network.prefixBits >= 8 && Contains(loopback[0], network)) ||
        (network.v6 && network.prefixBits == 128 && Contains(loopback[1], network));
    if (!inside) return false;
  }
  return true;
}

}  // namespace kestrani
