// What kestranid runs with: the config file (TOML, read by toml++) and the command line over it.
//
// The file, /etc/kestrani/kestranid.conf unless --config names another:
//
//   device = "/dev/serial/by-id/usb-..."   # or a port number: 6 is COM6, mapped as kestrani maps
//   it listen = ["127.0.0.1:444"]             # ADDR:PORT, IPv6 as [::1]:444 queue =
//   "/var/lib/kestrani/queue.db" answer_timeout = 10                    # seconds without an
//   answer: unconfirmed attempts = 5                           # attempts of a page before it has
//   failed expiry = 3600                          # seconds from acceptance after which a page is
//   not sent [users.alice] password_hash = "$y$j9T$..."           # crypt(3): yescrypt, SHA-512
//   ($6$) or SHA-256 ($5$)
//
// A key the file does not know, a value of the wrong type or out of range is an error that names
// the key. The default file may be missing (then the defaults hold); a file named on the command
// line must be there. ListenSafety says why the addresses may not be used: any address other
// than loopback needs users.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrani {

struct ListenAddress {
  std::string host;  // "127.0.0.1", "::1", "0.0.0.0" ...
  std::uint16_t port = 0;
};

struct UserEntry {
  std::string name;
  std::string passwordHash;
};

struct GatewayConfig {
  std::string device;  // a device path, or "COM<n>" for a port number; empty: none given
  std::vector<ListenAddress> listen{{"127.0.0.1", 444}};
  std::string queuePath = "/var/lib/kestrani/queue.db";
  std::int32_t answerTimeoutMs = 10000;
  std::int32_t attempts = 5;
  std::int64_t expiryMs = 3600 * 1000;
  std::vector<UserEntry> users;
};

constexpr const char kDefaultConfigPath[] = "/etc/kestrani/kestranid.conf";

// "127.0.0.1:444", "[::1]:444", "0.0.0.0:444"; nothing for anything else.
std::optional<ListenAddress> ParseListenAddress(const std::string& text);

// Reads the file over the defaults in config; false and the reason (with the file name, the key
// and, for a syntax error, the line) when it cannot.
bool LoadConfigFile(const std::string& path, bool mustExist, GatewayConfig& config,
                    std::string& reason);

// Why the config cannot be run, or nothing when it can: no device, an address beyond loopback
// without users.
std::optional<std::string> ConfigProblem(const GatewayConfig& config);

}  // namespace kestrani
