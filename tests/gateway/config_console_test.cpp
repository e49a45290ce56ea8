// The operator's console in the config file: a user's role (operator unless said), the console's
// flags and the lengths of a session set what they say; bad values name the key and the line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>

#include "gateway/config/config.h"
#include "tests/gateway/config_text.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

// "secret", hashed with SHA-256 (openssl passwd -5 -salt abcdefgh secret).
const std::string kHash = "$5$abcdefgh$gruCpC7VkOTspMQTTSAR8mtlO9Upms.fwqE5y16JVM.";

class ConsoleConfigTest : public testing::Test {
 protected:
  bool Load(const std::string& text, GatewayConfig& config, std::string& reason) {
    return LoadConfigText(dir_, text, config, reason);
  }
  TempDir dir_{"config-console"};
};

TEST_F(ConsoleConfigTest, TheKeysSetWhatTheySay) {
  GatewayConfig config;
  std::string reason;
  ASSERT_TRUE(Load("", config, reason)) << reason;
  EXPECT_FALSE(config.consoleOnLoopbackWithoutSignIn);
  EXPECT_FALSE(config.consoleSecureCookie);
  EXPECT_EQ(config.consoleSessionIdleMs, 1800000);
  EXPECT_EQ(config.consoleSessionLongestMs, 43200000);
  ASSERT_TRUE(
      Load("console_on_loopback_without_sign_in = true\nconsole_secure_cookie = true\n"
           "console_session_idle = 60\nconsole_session_longest = 2592000\n"
           "[users.alice]\npassword_hash = \"" +
               kHash + "\"\n[users.bob]\nrole = \"viewer\"\npassword_hash = \"" + kHash +
               "\"\n[users.carol]\npassword_hash = \"" + kHash + "\"\nrole = \"operator\"\n",
           config, reason))
      << reason;
  EXPECT_TRUE(config.consoleOnLoopbackWithoutSignIn);
  EXPECT_TRUE(config.consoleSecureCookie);
  EXPECT_EQ(config.consoleSessionIdleMs, 60000);
  EXPECT_EQ(config.consoleSessionLongestMs, 2592000000);
  ASSERT_EQ(config.users.size(), 3U);
  EXPECT_EQ(config.users[0].role, ConsoleRole::kOperator) << "operator unless said";
  EXPECT_EQ(config.users[1].role, ConsoleRole::kViewer);
  EXPECT_EQ(config.users[1].passwordHash, kHash);
  EXPECT_EQ(config.users[2].role, ConsoleRole::kOperator);
}

TEST_F(ConsoleConfigTest, BadValuesNameTheKeyAndLine) {
  const std::string user = "[users.bob]\npassword_hash = \"" + kHash + "\"\n";
  const std::pair<std::string, std::string> cases[] = {
      {user + R"(role = "admin")", R"(3: users.bob.role: must be "operator" or "viewer")"},
      {user + R"(role = "Operator")", R"(3: users.bob.role: must be "operator")"},
      {user + "role = 1", R"(3: users.bob.role: must be "operator")"},
      {"[users.bob]\nrole = \"viewer\"", "1: users.bob.password_hash: must be a crypt(3) hash"},
      {user + "roles = \"viewer\"", "3: users.bob.roles: unknown key"},
      {"console_on_loopback_without_sign_in = 1",
       "1: console_on_loopback_without_sign_in: must be true or false"},
      {"\nconsole_secure_cookie = \"true\"", "2: console_secure_cookie: must be true or false"},
      {"console_session_idle = 59", "1: console_session_idle: must be at least 60 seconds"},
      {"console_session_idle = 86401", "1: console_session_idle: must be seconds from 0.001"},
      {"console_session_idle = \"1800\"", "1: console_session_idle: must be seconds"},
      {"console_session_longest = 30", "1: console_session_longest: must be at least 60"},
      {"console_session_longest = 2592001", "1: console_session_longest: must be seconds"},
      {"console_session = 60", "1: console_session: unknown key"},
  };
  for (const auto& [text, expected] : cases) {
    GatewayConfig config;
    std::string reason;
    EXPECT_FALSE(Load(text, config, reason)) << text;
    EXPECT_NE(reason.find(expected), std::string::npos) << text << " gave: " << reason;
  }
}

}  // namespace
}  // namespace kestrani
