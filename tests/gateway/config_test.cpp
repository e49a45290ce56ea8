// The config file: good files and what they set, bad files and the key each error names, the
// listen addresses, the HTTP token file, the rules that an address beyond loopback needs users
// (SNPP) or a token (HTTP), and kestranid check.
#include "gateway/config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gateway/admin/admin_commands.h"
#include "tests/gateway/admin_run.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

// "secret", hashed with SHA-256 (openssl passwd -5 -salt abcdefgh secret).
const std::string kHash = "$5$abcdefgh$gruCpC7VkOTspMQTTSAR8mtlO9Upms.fwqE5y16JVM.";

// "first, first + 1, ..." as a TOML list's entries.
std::string Addresses(int first, int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += (i == 0 ? "" : ", ") + std::to_string(first + i);
  return list;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& text, const std::string& name = "kestranid.conf") {
    std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string WriteToken(const std::string& text, mode_t mode, const std::string& name = "token") {
    std::string path = Write(text, name);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  TempDir dir_{"config"};
};

struct GoodCase {
  const char* name;
  std::string text;
  std::function<void(const GatewayConfig&)> check;
};

TEST_F(ConfigFileTest, GoodFilesSetWhatTheySay) {
  const GoodCase cases[] = {
      {"empty: the defaults", "",
       [](const GatewayConfig& c) {
         EXPECT_EQ(c.device, "");
         ASSERT_EQ(c.listen.size(), 1u);
         EXPECT_EQ(c.listen[0].host, "127.0.0.1");
         EXPECT_EQ(c.listen[0].port, 444);
         EXPECT_EQ(c.queuePath, "/var/lib/kestrani/queue.db");
         EXPECT_EQ(c.answerTimeoutMs, 10000);
         EXPECT_EQ(c.attempts, 5);
         EXPECT_EQ(c.expiryMs, 3600000);
         EXPECT_TRUE(c.users.empty());
         ASSERT_EQ(c.http.size(), 1u);
         EXPECT_EQ(ListenAddressText(c.http[0]), "127.0.0.1:9444");
         EXPECT_EQ(c.httpToken, "");
         EXPECT_TRUE(c.receivers.empty());
         EXPECT_EQ(c.alertTemplate, "");
         EXPECT_EQ(c.duplicateWindowMs, 300000);
       }},
      {"every key",
       "device = \"/dev/serial/by-id/usb-x\"\nlisten = [\"0.0.0.0:4444\", \"[::1]:444\"]\n"
       "queue = \"/srv/q.db\"\nanswer_timeout = 2.5\nattempts = 9\nexpiry = 60\n"
       "[users.alice]\npassword_hash = \"" +
           kHash + "\"\n",
       [](const GatewayConfig& c) {
         EXPECT_EQ(c.device, "/dev/serial/by-id/usb-x");
         ASSERT_EQ(c.listen.size(), 2u);
         EXPECT_EQ(c.listen[0].host, "0.0.0.0");
         EXPECT_EQ(c.listen[0].port, 4444);
         EXPECT_EQ(c.listen[1].host, "::1");
         EXPECT_EQ(c.queuePath, "/srv/q.db");
         EXPECT_EQ(c.answerTimeoutMs, 2500);
         EXPECT_EQ(c.attempts, 9);
         EXPECT_EQ(c.expiryMs, 60000);
         ASSERT_EQ(c.users.size(), 1u);
         EXPECT_EQ(c.users[0].name, "alice");
         EXPECT_EQ(c.users[0].passwordHash, kHash);
       }},
      {"the HTTP settings",
       "http = [\"0.0.0.0:9000\", \"[::1]:9444\"]\nhttp_token_file = \"" +
           WriteToken("s3cret \t\r\nsecond line\n", 0600) +
           "\"\nalert_template = \"{status} x{count}: {alertname} {alerts} {x\"\n"
           "duplicate_window = 60.5\n[receivers.oncall]\naddresses = [1234567, 8, 2097151]\n"
           "[receivers.\"ops team\"]\naddresses = [9]\n",
       [this](const GatewayConfig& c) {
         ASSERT_EQ(c.http.size(), 2u);
         EXPECT_EQ(ListenAddressText(c.http[0]), "0.0.0.0:9000");
         EXPECT_EQ(ListenAddressText(c.http[1]), "[::1]:9444");
         EXPECT_EQ(c.httpTokenFile, dir_.file("token"));
         EXPECT_EQ(c.httpToken, "s3cret");
         EXPECT_EQ(c.alertTemplate, "{status} x{count}: {alertname} {alerts} {x");
         EXPECT_EQ(c.duplicateWindowMs, 60500);
         ASSERT_EQ(c.receivers.size(), 2u);
         EXPECT_EQ(c.receivers[0].name, "oncall");
         EXPECT_EQ(c.receivers[0].addresses, (std::vector<std::int32_t>{1234567, 8, 2097151}));
         EXPECT_EQ(c.receivers[1].name, "ops team");
         EXPECT_EQ(c.receivers[1].addresses, (std::vector<std::int32_t>{9}));
       }},
      {"a port number", "device = 6", [](const GatewayConfig& c) { EXPECT_EQ(c.device, "COM6"); }},
      {"a receiver of more pagers than one client's request may name",
       "[receivers.all]\naddresses = [" + Addresses(100, 40) + "]",
       [](const GatewayConfig& c) {
         ASSERT_EQ(c.receivers.size(), 1u);
         EXPECT_EQ(c.receivers[0].addresses.size(), 40u);
       }},
      {"lowest bounds", "answer_timeout = 0.001\nattempts = 1\nexpiry = 1",
       [](const GatewayConfig& c) {
         EXPECT_EQ(c.answerTimeoutMs, 1);
         EXPECT_EQ(c.attempts, 1);
         EXPECT_EQ(c.expiryMs, 1000);
       }},
      {"highest bounds", "answer_timeout = 3600\nattempts = 1000\nexpiry = 2592000.0",
       [](const GatewayConfig& c) {
         EXPECT_EQ(c.answerTimeoutMs, 3600000);
         EXPECT_EQ(c.attempts, 1000);
         EXPECT_EQ(c.expiryMs, 2592000000);
       }},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    GatewayConfig config;
    std::string reason;
    ASSERT_TRUE(LoadConfigFile(Write(c.text), true, config, reason)) << reason;
    EXPECT_EQ(reason, "");
    c.check(config);
  }
}

struct BadCase {
  std::string text;
  std::string expected;  // what the reason holds after "<file>:"
};

TEST_F(ConfigFileTest, BadFilesNameTheKeyAndLine) {
  const BadCase cases[] = {
      {"attempts = 3\ndevice = \"/dev/x\n", "2: "},  // unterminated string
      {"attempts = 3\nattempts = 4\n", "2: "},       // a key twice
      {"colour = \"red\"", "1: colour: unknown key"},
      {"\n\n[serial]\nspeed = 9600", "3: serial: unknown key"},
      {"device = true", "1: device: must be an absolute path in quotes or a port number"},
      {"device = \"ttyUSB0\"", "1: device: must be an absolute path"},
      {"device = \"\"", "1: device: must be an absolute path"},
      {"device = 0", "1: device: a port number is 1 or more"},
      {"device = -3", "1: device: a port number is 1 or more"},
      {"device = 2147483648", "1: device: a port number is 1 or more"},
      {"listen = \"127.0.0.1:444\"", "1: listen: must be a list"},
      {"listen = []", "1: listen: must be a list of one or more"},
      {"listen = [\"localhost:444\"]", "1: listen: each entry is"},
      {"listen = [\"127.0.0.1:444\", 444]", "1: listen: each entry is"},
      {"listen = [\n\"127.0.0.1:444\",\n\"127.0.0.1:444\"]",
       "3: listen: 127.0.0.1:444 is there twice"},
      {"queue = \"queue.db\"", "1: queue: must be an absolute path"},
      {"queue = 5", "1: queue: must be an absolute path"},
      {"answer_timeout = \"10\"", "1: answer_timeout: must be seconds from 0.001 to 3600"},
      {"answer_timeout = 0", "1: answer_timeout: must be seconds"},
      {"answer_timeout = 0.0004", "1: answer_timeout: must be seconds"},
      {"answer_timeout = 3600.5", "1: answer_timeout: must be seconds"},
      {"answer_timeout = nan", "1: answer_timeout: must be seconds"},
      {"answer_timeout = inf", "1: answer_timeout: must be seconds"},
      {"attempts = 0", "1: attempts: must be a whole number from 1 to 1000"},
      {"attempts = 1001", "1: attempts: must be a whole number"},
      {"attempts = 2.0", "1: attempts: must be a whole number"},
      {"expiry = 0.5", "1: expiry: must be at least 1 second"},
      {"expiry = 2592001", "1: expiry: must be seconds from 0.001 to 2.592e+06"},
      {"expiry = 1979-05-27", "1: expiry: must be seconds"},
      {"users = 3", "1: users: must be tables [users.NAME]"},
      {"[users]\nbob = 3", "2: users.bob: must be a table with password_hash"},
      {"[users.bob]\n", "1: users.bob.password_hash: must be a crypt(3) hash"},
      {"[users.bob]\npassword_hash = \"*\"", "2: users.bob.password_hash: must be a crypt(3)"},
      {"[users.bob]\npassword_hash = 5", "2: users.bob.password_hash: must be a crypt(3)"},
      {"[users.bob]\npassword_hash = \"" + kHash + "\"\npassword = \"x\"",
       "3: users.bob.password: unknown key"},
      {"[users.\"bob smith\"]\npassword_hash = \"" + kHash + "\"",
       "1: users.bob smith: a name is printable ASCII without blanks"},
      {"[users.\"b\\u001bob\"]\npassword_hash = \"" + kHash + "\"",
       "1: users.b?ob: a name is printable ASCII"},
      {"http = []", "1: http: must be a list of one or more"},
      {"http = [\"localhost:9444\"]", "1: http: each entry is"},
      {R"(http = ["[::1]:1", "[::1]:1"])", "1: http: [::1]:1 is there twice"},
      {"http_token_file = \"http-token\"", "1: http_token_file: must be an absolute path"},
      {"receivers = 3", "1: receivers: must be tables [receivers.NAME]"},
      {"[receivers]\noncall = [8]", "2: receivers.oncall: must be a table with addresses"},
      {"[receivers.oncall]\n", "1: receivers.oncall.addresses: must be a list of one or more"},
      {"[receivers.oncall]\naddresses = []", "2: receivers.oncall.addresses: must be a list"},
      {"[receivers.oncall]\naddresses = 8", "2: receivers.oncall.addresses: must be a list"},
      {"[receivers.oncall]\naddresses = [7]",
       "2: receivers.oncall.addresses: each address is a whole number from 8 to 2097151"},
      {"[receivers.oncall]\naddresses = [2097152]", "2: receivers.oncall.addresses: each"},
      {"[receivers.oncall]\naddresses = [\"1234567\"]", "2: receivers.oncall.addresses: each"},
      {"[receivers.oncall]\naddresses = [8.0]", "2: receivers.oncall.addresses: each"},
      {"[receivers.oncall]\naddresses = [8, 9, 8]",
       "2: receivers.oncall.addresses: 8 is there twice"},
      {"[receivers.oncall]\naddresses = [8]\nurl = \"x\"", "3: receivers.oncall.url: unknown key"},
      {"[receivers.\"\"]\naddresses = [8]", "1: receivers.: a receiver has a name"},
      {"alert_template = 5", "1: alert_template: must be a text in quotes"},
      {"alert_template = \"{status} {statsu}\"",
       "1: alert_template: {statsu} is not one of {status}, {count}, {alertname}, {alerts}"},
      {"duplicate_window = 0.5", "1: duplicate_window: must be at least 1 second"},
      {"duplicate_window = 2592001", "1: duplicate_window: must be seconds"},
      {"duplicate_window = \"300\"", "1: duplicate_window: must be seconds"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = Write(c.text);
    GatewayConfig config;
    config.attempts = 77;
    std::string reason;
    EXPECT_FALSE(LoadConfigFile(path, true, config, reason));
    EXPECT_EQ(reason.rfind(path + ":" + c.expected, 0), 0u) << reason;
    EXPECT_EQ(config.attempts, 77) << "a bad file leaves the config as it was";
  }
}

// The token file: read only when its group and others have no access to it, and its token (here
// "TOPSECRET") never in a reason.
TEST_F(ConfigFileTest, TheTokenFileIsReadOnlyWhenTheDaemonAloneMayReadIt) {
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    const char* problem;  // nullptr: accepted
  } const cases[] = {
      {"0600", "TOPSECRET\n", 0600, nullptr},
      {"0400, no line end", "TOPSECRET", 0400, nullptr},
      {"0644", "TOPSECRET\n", 0644, "has mode 0644: its group and others may have no access"},
      {"0640", "TOPSECRET\n", 0640, "has mode 0640"},
      {"0604", "TOPSECRET\n", 0604, "has mode 0604"},
      {"0620", "TOPSECRET\n", 0620, "has mode 0620"},
      {"empty", "", 0600, "holds no token on its first line"},
      {"blanks only", " \t\r\nTOPSECRET\n", 0600, "holds no token on its first line"},
      {"a line too long", std::string(5000, 'T'), 0600, "its first line is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string token = WriteToken(c.text, c.mode);
    const std::string path = Write("http_token_file = \"" + token + "\"\n");
    GatewayConfig config;
    std::string reason;
    EXPECT_EQ(LoadConfigFile(path, true, config, reason), c.problem == nullptr) << reason;
    EXPECT_EQ(reason.find("TOPSECRET"), std::string::npos) << reason;
    if (c.problem == nullptr) {
      EXPECT_EQ(config.httpToken, "TOPSECRET");
      EXPECT_EQ(config.httpTokenFile, token);
    } else {
      std::string expected = path + ":1: http_token_file: ";
      expected += token + ": " + c.problem;
      EXPECT_EQ(reason.rfind(expected, 0), 0u) << reason;
      EXPECT_EQ(config.httpToken, "");
    }
    unlink(token.c_str());
  }
  GatewayConfig config;
  std::string reason;
  for (const std::string& where : {dir_.path(), dir_.file("absent")}) {
    EXPECT_FALSE(
        LoadConfigFile(Write("http_token_file = \"" + where + "\""), true, config, reason));
    EXPECT_NE(reason.find("http_token_file: " + where + ": "), std::string::npos) << reason;
  }
}

TEST_F(ConfigFileTest, EveryProblemOfAFileIsNamed) {
  const std::string path = Write("attempts = 0\ncolour = 1\nexpiry = \"x\"\n");
  GatewayConfig config;
  std::vector<std::string> problems;
  EXPECT_FALSE(LoadConfigFile(path, true, config, problems));
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].rfind(path + ":1: attempts:", 0), 0u) << problems[0];
  EXPECT_EQ(problems[1].rfind(path + ":2: colour:", 0), 0u) << problems[1];
  EXPECT_EQ(problems[2].rfind(path + ":3: expiry:", 0), 0u) << problems[2];
}

TEST_F(ConfigFileTest, AMissingFileIsAnErrorOnlyWhenItWasNamed) {
  const std::string path = dir_.file("absent.conf");
  GatewayConfig config;
  std::string reason;
  EXPECT_TRUE(LoadConfigFile(path, false, config, reason)) << reason;
  EXPECT_EQ(config.attempts, 5);
  EXPECT_FALSE(LoadConfigFile(path, true, config, reason));
  EXPECT_EQ(reason.rfind(path + ": ", 0), 0u) << reason;
  // A folder is there but is no file.
  EXPECT_FALSE(LoadConfigFile(dir_.path(), false, config, reason));
  EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
}

TEST(ListenAddress, ReadsNumericAddressesWithAPort) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } const cases[] = {
      {"127.0.0.1:444", "127.0.0.1", 444},
      {"0.0.0.0:1", "0.0.0.0", 1},
      {"[::1]:65535", "::1", 65535},
      {"[::]:444", "::", 444},
      {"[fe80::1:2]:444", "fe80::1:2", 444},
      {"127.0.0.1:0", "127.0.0.1", 0},  // port 0: the system picks one, and the log names it
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {"127.0.0.1:+44", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
      {":444", nullptr, 0},
      {"localhost:444", nullptr, 0},
      {"127.1:444", nullptr, 0},
      {"::1:444", nullptr, 0},
      {"[127.0.0.1]:444", nullptr, 0},
      {"[::1:444", nullptr, 0},
      {" 127.0.0.1:444", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ListenAddress> address = ParseListenAddress(c.text);
    ASSERT_EQ(address.has_value(), c.host != nullptr);
    if (!address) continue;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(ListenAddressText(*address), c.text);
  }
  EXPECT_FALSE(ParseListenAddress(std::string("127.0.0.1\0x:444", 15)));
}

TEST(ConfigProblems, AnAddressBeyondLoopbackNeedsUsers) {
  struct Case {
    const char* address;
    bool loopback;
  } const cases[] = {
      {"127.0.0.1:444", true},  {"127.255.0.9:444", true}, {"[::1]:444", true},
      {"128.0.0.1:444", false}, {"0.0.0.0:444", false},    {"10.0.0.1:444", false},
      {"[::]:444", false},      {"[::2]:444", false},      {"[::ffff:127.0.0.1]:444", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    GatewayConfig config;
    config.device = "COM1";
    config.listen = {*ParseListenAddress(c.address)};
    EXPECT_EQ(ConfigProblems(config).empty(), c.loopback);
    config.users.push_back({"alice", kHash});
    EXPECT_TRUE(ConfigProblems(config).empty());
  }
}

TEST(ConfigProblems, AnHttpAddressBeyondLoopbackNeedsAToken) {
  GatewayConfig config;
  config.device = "COM1";
  config.http = {*ParseListenAddress("[::1]:9444"), *ParseListenAddress("0.0.0.0:9444")};
  EXPECT_EQ(ConfigProblem(config),
            "http 0.0.0.0:9444 is beyond loopback: that needs http_token_file");
  config.users.push_back({"alice", kHash});
  EXPECT_TRUE(ConfigProblem(config)) << "SNPP's users do not let HTTP in";
  config.httpToken = "token";
  EXPECT_FALSE(ConfigProblem(config));
}

TEST(ConfigProblems, NoDeviceIsAProblem) {
  GatewayConfig config;
  config.listen = {*ParseListenAddress("0.0.0.0:444")};
  const std::vector<std::string> problems = ConfigProblems(config);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("no device"), std::string::npos);
  EXPECT_NE(problems[1].find("0.0.0.0:444"), std::string::npos);
  EXPECT_EQ(*ConfigProblem(config), problems[0] + "; " + problems[1]);
  config.device = "/dev/ttyUSB0";
  config.listen.clear();
  EXPECT_FALSE(ConfigProblem(config));
}

AdminRun RunCheck(const TempDir& dir, const std::string& path, bool mustExist) {
  return RunAdminCommand(
      dir, [&](int outFd, int errFd) { return RunConfigCheck(path, mustExist, outFd, errFd); });
}

TEST_F(ConfigFileTest, CheckAcceptsTheShippedExample) {
  const std::string example = std::string(KESTRANI_SOURCE_DIR) + "/packaging/kestranid.conf";
  const AdminRun written = RunCheck(dir_, example, true);
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "kestranid: " + example + ": ok\n");
  EXPECT_EQ(written.err, "");
  // The example holds the defaults, with its device.
  GatewayConfig config;
  std::string reason;
  ASSERT_TRUE(LoadConfigFile(example, true, config, reason)) << reason;
  GatewayConfig defaults;
  defaults.device = "/dev/ttyUSB0";
  EXPECT_EQ(config.device, defaults.device);
  EXPECT_EQ(config.queuePath, defaults.queuePath);
  EXPECT_EQ(config.answerTimeoutMs, defaults.answerTimeoutMs);
  EXPECT_EQ(config.attempts, defaults.attempts);
  EXPECT_EQ(config.expiryMs, defaults.expiryMs);
  ASSERT_EQ(config.listen.size(), 1u);
  EXPECT_EQ(ListenAddressText(config.listen[0]), "127.0.0.1:444");
  ASSERT_EQ(config.http.size(), 1u);
  EXPECT_EQ(ListenAddressText(config.http[0]), "127.0.0.1:9444");
  EXPECT_EQ(config.duplicateWindowMs, defaults.duplicateWindowMs);
  EXPECT_EQ(config.httpToken, "");
  EXPECT_TRUE(config.receivers.empty());
  EXPECT_EQ(config.alertTemplate, "");
}

TEST_F(ConfigFileTest, CheckNamesEveryProblemOnItsOwnLine) {
  const std::string path = Write("listen = [\"0.0.0.0:444\"]\n");
  AdminRun written = RunCheck(dir_, path, true);
  EXPECT_EQ(written.status, 1);
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, "kestranid: " + path +
                             ": no device: set device in the file or --device\n"
                             "kestranid: " +
                             path +
                             ": listen 0.0.0.0:444 is beyond loopback: that "
                             "needs users with passwords\n");

  const std::string bad = Write("attempts = 0\n[users.\"a\\nb\"]\n", "bad.conf");
  written = RunCheck(dir_, bad, true);
  EXPECT_EQ(written.status, 1);
  EXPECT_EQ(written.err.find('\x1b'), std::string::npos);
  EXPECT_NE(written.err.find(bad + ":1: attempts:"), std::string::npos) << written.err;
  EXPECT_NE(written.err.find(bad + ":2: users.a?b:"), std::string::npos) << written.err;

  written = RunCheck(dir_, dir_.file("absent.conf"), true);
  EXPECT_EQ(written.status, 1);
  written = RunCheck(dir_, dir_.file("absent.conf"), false);
  EXPECT_EQ(written.status, 1) << "the defaults have no device";
  EXPECT_NE(written.err.find("no device"), std::string::npos);
}

}  // namespace
}  // namespace kestrani
