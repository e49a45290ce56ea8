// The config as the daemon reads it at start and at each reload: the file with the command line
// over it, refused with every reason of the file, of the config and of its recipients; and what a
// reload may apply while the gateway runs, what waits for a restart.
#include "gateway/daemon/daemon_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

class DaemonConfigRead : public testing::Test {
 protected:
  DaemonOptions OptionsFor(const std::string& toml) {
    {
      std::ofstream file(path_, std::ios::trunc);
      file << toml;
    }
    DaemonOptions options;
    options.configPath = path_;
    options.configGiven = true;
    options.overrides.device = "/dev/ttyUSB0";
    return options;
  }

  TempDir dir_{"daemon-config"};
  std::string path_ = dir_.file("kestranid.conf");
};

TEST_F(DaemonConfigRead, TheCommandLineHoldsOverTheFile) {
  const DaemonConfig read = ReadDaemonConfig(OptionsFor("device = \"/dev/ttyS0\"\nattempts = 3\n"));
  ASSERT_TRUE(read.config) << read.problems.front();
  EXPECT_EQ(read.config->device, "/dev/ttyUSB0");
  EXPECT_EQ(read.config->attempts, 3);
}

TEST_F(DaemonConfigRead, RefusesWithEveryReasonOfTheFileTheConfigAndItsRecipients) {
  struct Case {
    std::string toml;
    std::string reason;  // a part of one of the problems
  };
  const Case cases[] = {
      {"attempts = 0\n", "attempts"},
      {"listen = [\"0.0.0.0:444\"]\n", "beyond loopback"},
      {"[groups.team]\nmembers = [\"nobody\"]\n", "nobody"},
  };
  for (const Case& c : cases) {
    const DaemonConfig read = ReadDaemonConfig(OptionsFor(c.toml));
    EXPECT_FALSE(read.config) << c.toml;
    std::string all;
    for (const std::string& problem : read.problems) all += problem + "\n";
    EXPECT_NE(all.find(c.reason), std::string::npos) << c.toml << "gave:\n" << all;
  }
}

TEST(DaemonConfigReload, NamesAndKeepsTheSettingsThatTakeARestart) {
  GatewayConfig running;
  running.device = "/dev/ttyUSB0";
  GatewayConfig read = running;
  EXPECT_TRUE(RestartSettingsChanged(running, read).empty());

  read.device = "/dev/ttyUSB1";
  read.listen = {{"127.0.0.1", 4444}};
  read.local = "/run/kestrani/other.sock";
  read.localGiven = true;
  read.localGroup = "pagers";
  read.http = {{"127.0.0.1", 9445}};
  read.smtp = {{"127.0.0.1", 2525}};
  read.smtpDomains = {"pager.example"};  // read at each mail: no restart
  read.queuePath = "/var/lib/kestrani/other.db";
  read.answerTimeoutMs = 500;
  read.attempts = 9;
  read.pagers = {{"ward3-nurse", 1234567, 0}};
  read.espaInputs.push_back({"fire-panel", "/dev/ttyS1", {}, false, '2', '1', {}});
  TapInputEntry tap;
  tap.name = "exchange";
  tap.listen = ListenAddress{"127.0.0.1", 7001};
  read.tapInputs.push_back(tap);
  EXPECT_EQ(RestartSettingsChanged(running, read),
            (std::vector<std::string>{"device", "listen", "local", "local_group", "http", "smtp",
                                      "queue", "answer_timeout", "espa", "tap"}));

  const GatewayConfig applied = KeepRestartSettings(running, read);
  EXPECT_TRUE(RestartSettingsChanged(running, applied).empty());
  EXPECT_TRUE(applied.espaInputs.empty());
  EXPECT_TRUE(applied.smtp.empty());
  EXPECT_EQ(applied.smtpDomains, read.smtpDomains);
  // A mapping is the input's own: changed, it takes a restart too.
  GatewayConfig remapped = applied;
  remapped.espaInputs = read.espaInputs;
  running.espaInputs = read.espaInputs;
  remapped.espaInputs.front().mapping.push_back({"550", {"ward3-nurse", 0}});
  EXPECT_EQ(RestartSettingsChanged(running, remapped), std::vector<std::string>{"espa"});
  EXPECT_FALSE(applied.localGiven);
  EXPECT_EQ(applied.attempts, 9);
  ASSERT_EQ(applied.pagers.size(), 1U);
  EXPECT_EQ(applied.pagers.front().name, "ward3-nurse");
}

}  // namespace
}  // namespace kestrani
