// Mail to page in the config file: the SMTP keys set what they say, bad values name the key and
// the line, the clients' networks match as their bits say, and an SMTP address beyond loopback
// needs networks beyond it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "gateway/config/client_network.h"
#include "gateway/config/config.h"
#include "tests/gateway/config_text.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

class MailConfigTest : public testing::Test {
 protected:
  bool Load(const std::string& text, GatewayConfig& config, std::string& reason) {
    return LoadConfigText(dir_, text, config, reason);
  }
  TempDir dir_{"config-mail"};
};

TEST_F(MailConfigTest, TheKeysSetWhatTheySay) {
  GatewayConfig config;
  std::string reason;
  ASSERT_TRUE(Load("", config, reason)) << reason;
  EXPECT_TRUE(config.smtp.empty());
  EXPECT_EQ(config.smtpNetworks, LoopbackNetworks());
  EXPECT_TRUE(config.smtpDomains.empty());
  EXPECT_EQ(config.smtpMessageBytes, 65536U);
  EXPECT_EQ(config.mailText, "");
  EXPECT_TRUE(config.mailPriorityHeaders);
  ASSERT_TRUE(
      Load("smtp = [\"127.0.0.1:2525\", \"[::1]:25\"]\n"
           "smtp_networks = [\"10.1.0.0/16\", \"2001:db8::/32\", \"192.0.2.7\"]\n"
           "smtp_domains = [\"Pager.Example\"]\nsmtp_message_size = 2048\n"
           "mail_text = \"{from}: {subject}\"\nmail_priority_headers = false\n",
           config, reason))
      << reason;
  ASSERT_EQ(config.smtp.size(), 2U);
  EXPECT_EQ(ListenAddressText(config.smtp[1]), "[::1]:25");
  ASSERT_EQ(config.smtpNetworks.size(), 3U);
  EXPECT_EQ(ClientNetworkText(config.smtpNetworks[0]), "10.1.0.0/16");
  EXPECT_EQ(ClientNetworkText(config.smtpNetworks[2]), "192.0.2.7/32");
  EXPECT_EQ(config.smtpDomains, std::vector<std::string>{"pager.example"});
  EXPECT_EQ(config.smtpMessageBytes, 2048U);
  EXPECT_EQ(config.mailText, "{from}: {subject}");
  EXPECT_FALSE(config.mailPriorityHeaders);
  ASSERT_TRUE(Load("smtp = []\n", config, reason)) << reason;
  EXPECT_TRUE(config.smtp.empty());
}

TEST_F(MailConfigTest, BadValuesNameTheKeyAndLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"smtp = [\"localhost:25\"]", "1: smtp: each entry is"},
      {"smtp_networks = []", "1: smtp_networks: must be a list of one or more"},
      {"smtp_networks = [\"10.0.0.0/33\"]", "1: smtp_networks: each entry is"},
      {"smtp_networks = [\"10.0.0.0/\"]", "1: smtp_networks: each entry is"},
      {"smtp_networks = [\"host.example\"]", "1: smtp_networks: each entry is"},
      {"\nsmtp_domains = [\"pager..example\"]", "2: smtp_domains: each entry is a domain"},
      {"smtp_domains = [\"pager example\"]", "1: smtp_domains: each entry is a domain"},
      {"smtp_message_size = 100", "1: smtp_message_size: must be bytes from 1024"},
      {"smtp_message_size = 99999999", "1: smtp_message_size: must be bytes from 1024"},
      {"mail_text = \"{subject} {to}\"", "1: mail_text: {to} is not one of"},
      {"mail_priority_headers = \"yes\"", "1: mail_priority_headers: must be true or false"},
  };
  for (const auto& [text, expected] : cases) {
    GatewayConfig config;
    std::string reason;
    EXPECT_FALSE(Load(text, config, reason)) << text;
    EXPECT_NE(reason.find(expected), std::string::npos) << text << " gave: " << reason;
  }
}

TEST(ClientNetwork, AnAddressIsInANetworkAsItsBitsSay) {
  const std::vector<ClientNetwork> networks = {
      *ParseClientNetwork("10.1.0.0/16"), *ParseClientNetwork("192.0.2.7"),
      *ParseClientNetwork("2001:db8::/32"), *ParseClientNetwork("172.16.0.0/12")};
  const std::pair<const char*, bool> cases[] = {
      {"10.1.255.1", true},
      {"10.2.0.1", false},
      {"192.0.2.7", true},
      {"192.0.2.8", false},
      {"2001:db8:1::5", true},
      {"2001:db9::1", false},
      {"::ffff:10.1.2.3", true},
      {"::ffff:10.3.2.3", false},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"127.0.0.1", false},
      {"not an address", false},
      {"", false},
  };
  for (const auto& [address, inside] : cases) {
    EXPECT_EQ(InNetworks(networks, address), inside) << address;
  }
  EXPECT_TRUE(InNetworks(LoopbackNetworks(), "127.8.9.10"));
  EXPECT_TRUE(InNetworks(LoopbackNetworks(), "::1"));
  EXPECT_TRUE(InNetworks({*ParseClientNetwork("0.0.0.0/0")}, "203.0.113.9"));
}

TEST(ConfigProblems, AnSmtpAddressBeyondLoopbackNeedsNetworksBeyondIt) {
  GatewayConfig config;
  config.device = "/dev/ttyUSB0";
  config.smtp = {{"0.0.0.0", 2525}};
  ASSERT_TRUE(ConfigProblem(config));
  EXPECT_NE(ConfigProblem(config)->find("smtp 0.0.0.0:2525 is beyond loopback"), std::string::npos);
  config.smtpNetworks = {*ParseClientNetwork("127.0.0.0/24")};
  EXPECT_TRUE(ConfigProblem(config));
  config.smtpNetworks.push_back(*ParseClientNetwork("10.0.0.0/8"));
  EXPECT_FALSE(ConfigProblem(config));
}

}  // namespace
}  // namespace kestrani
