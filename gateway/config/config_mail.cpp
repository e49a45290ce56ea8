// Mail to page in the config file: the SMTP front end's addresses, the clients and domains it
// takes, the size of a message, and how a mail becomes a page's text.
#include <algorithm>
#include <cctype>

#include "gateway/common/printable_text.h"
#include "gateway/config/config_reader.h"

namespace kestrani {

namespace {

constexpr std::int64_t kLeastMessageBytes = 1024;
constexpr std::int64_t kMostMessageBytes = std::int64_t{10} * 1024 * 1024;
constexpr std::size_t kMostDomainBytes = 253;

// A domain as DNS names it: labels of letters, digits and '-', joined by '.'.
bool IsDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > kMostDomainBytes || domain.front() == '.' ||
      domain.back() == '.' || domain.find("..") != std::string_view::npos) {
    return false;
  }
  return std::all_of(domain.begin(), domain.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
  });
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void FileReader::ReadSmtp(const toml::node& node, GatewayConfig& config) {
  const toml::array* entries = node.as_array();
  if (entries != nullptr && entries->empty()) {
    config.smtp.clear();
    return;
  }
  ReadAddresses(node, "smtp", config.smtp);
}

void FileReader::ReadSmtpNetworks(const toml::node& node, GatewayConfig& config) {
  const toml::array* entries = node.as_array();
  if (entries == nullptr || entries->empty()) {
    return Problem(node, "smtp_networks", R"(must be a list of one or more "ADDR/BITS")");
  }
  std::vector<ClientNetwork> read;
  for (const toml::node& entry : *entries) {
    const std::optional<std::string> text = entry.value_exact<std::string>();
    const std::optional<ClientNetwork> network = text ? ParseClientNetwork(*text) : std::nullopt;
    if (!network) {
      return Problem(entry, "smtp_networks",
                     R"(each entry is "ADDR/BITS" or "ADDR", in numbers (IPv4 or IPv6))");
    }
    read.push_back(*network);
  }
  config.smtpNetworks = std::move(read);
}

void FileReader::ReadSmtpDomains(const toml::node& node, GatewayConfig& config) {
  const toml::array* entries = node.as_array();
  if (entries == nullptr) return Problem(node, "smtp_domains", "must be a list of domains");
  std::vector<std::string> read;
  for (const toml::node& entry : *entries) {
    const std::optional<std::string> text = entry.value_exact<std::string>();
    if (!text || !IsDomain(*text)) {
      return Problem(entry, "smtp_domains",
                     "each entry is a domain of letters, digits, '-' and '.', as pager.example");
    }
    read.push_back(Lower(*text));
  }
  config.smtpDomains = std::move(read);
}

void FileReader::ReadSmtpMessageSize(const toml::node& node, GatewayConfig& config) {
  const std::optional<std::int64_t> bytes = node.value_exact<std::int64_t>();
  if (!bytes || *bytes < kLeastMessageBytes || *bytes > kMostMessageBytes) {
    return Problem(node, "smtp_message_size",
                   "must be bytes from " + std::to_string(kLeastMessageBytes) + " to " +
                       std::to_string(kMostMessageBytes));
  }
  config.smtpMessageBytes = static_cast<std::size_t>(*bytes);
}

void FileReader::ReadMailText(const toml::node& node, GatewayConfig& config) {
  const std::optional<std::string> text = node.value_exact<std::string>();
  if (!text) return Problem(node, "mail_text", "must be a text in quotes");
  const std::string unknown = UnknownPlaceholder(*text, {"subject", "body", "from"});
  if (!unknown.empty()) {
    return Problem(node, "mail_text",
                   PrintableAscii(unknown) + " is not one of {subject}, {body}, {from}");
  }
  config.mailText = *text;
}

void FileReader::ReadMailPriorityHeaders(const toml::node& node, GatewayConfig& config) {
  const std::optional<bool> value = node.value_exact<bool>();
  if (!value) return Problem(node, "mail_priority_headers", "must be true or false");
  config.mailPriorityHeaders = *value;
}

void AddMailProblems(const GatewayConfig& config, std::vector<std::string>& problems) {
  if (OnlyLoopback(config.smtpNetworks)) {
    for (const ListenAddress& address : config.smtp) {
      if (IsLoopback(address)) continue;
      problems.push_back("smtp " + ListenAddressText(address) +
                         " is beyond loopback: that needs smtp_networks (the clients that may "
                         "send)");
    }
  }
}

}  // namespace kestrani
