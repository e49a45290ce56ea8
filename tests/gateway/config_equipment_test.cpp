// The equipment's inputs in the config file: [[espa]] and [[tap]] with their defaults, the
// problems each key names, and the checks across the inputs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gateway/config/config.h"
#include "gateway/recipients/roster.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

// "secret", hashed with SHA-256 (openssl passwd -5 -salt abcdefgh secret).
const std::string kHash = "$5$abcdefgh$gruCpC7VkOTspMQTTSAR8mtlO9Upms.fwqE5y16JVM.";

class EquipmentConfigTest : public ::testing::Test {
 protected:
  bool Load(const std::string& text, GatewayConfig& config, std::string& reason) {
    const std::string path = dir_.file("kestranid.conf");
    std::ofstream(path, std::ios::binary) << text;
    return LoadConfigFile(path, true, config, reason);
  }
  TempDir dir_{"equipment-config"};
};

TEST_F(EquipmentConfigTest, InputsTakeTheirSettingsAndDefaults) {
  GatewayConfig config;
  std::string reason;
  ASSERT_TRUE(Load(R"(
[[espa]]
name = "fire-panel"
device = "/dev/ttyS1"
[[espa]]
name = "nurse-call"
device = "/dev/ttyS2"
line = "1200 7E1"
role = "master"
mapping = { "550" = "ward3-nurse", "551" = 1234567 }
[[tap]]
name = "alarm-system"
device = "/dev/ttyS3"
[[tap]]
name = "exchange"
listen = "0.0.0.0:7001"
password_hash = ")" + kHash +
                       R"("
)",
                   config, reason))
      << reason;
  ASSERT_EQ(config.espaInputs.size(), 2u);
  const EspaInputEntry& slave = config.espaInputs[0];
  EXPECT_EQ(slave.name, "fire-panel");
  EXPECT_FALSE(slave.master);
  EXPECT_EQ(slave.station, '2');
  EXPECT_EQ(slave.peer, '1');
  EXPECT_EQ(SerialLineText(slave.line), "9600 8N1");
  const EspaInputEntry& master = config.espaInputs[1];
  EXPECT_TRUE(master.master);
  EXPECT_EQ(master.station, '1');
  EXPECT_EQ(master.peer, '2');
  EXPECT_EQ(SerialLineText(master.line), "1200 7E1");
  ASSERT_EQ(master.mapping.size(), 2u);
  EXPECT_EQ(master.mapping[0].callNumber, "550");
  EXPECT_EQ(master.mapping[0].to.name, "ward3-nurse");
  EXPECT_EQ(master.mapping[1].to.address, 1234567);

  ASSERT_EQ(config.tapInputs.size(), 2u);
  EXPECT_EQ(config.tapInputs[0].device, "/dev/ttyS3");
  EXPECT_EQ(SerialLineText(config.tapInputs[0].line), "9600 7E1");
  EXPECT_FALSE(config.tapInputs[0].listen);
  ASSERT_TRUE(config.tapInputs[1].listen);
  EXPECT_EQ(config.tapInputs[1].listen->port, 7001);
  EXPECT_EQ(config.tapInputs[1].passwordHash, kHash);
  config.device = "/dev/ttyUSB0";
  EXPECT_EQ(ConfigProblem(config), std::nullopt);
}

TEST_F(EquipmentConfigTest, BadInputsNameTheKey) {
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {"espa = 1", "espa: must be tables"},
      {"[[espa]]\ndevice = \"/dev/ttyS1\"", "espa[1]: needs a name"},
      {"[[espa]]\nname = \"1234\"\ndevice = \"/dev/ttyS1\"", "espa[1].name: must be a name"},
      {"[[espa]]\nname = \"p\"", "espa[1]: needs a device"},
      {"[[espa]]\nname = \"p\"\ndevice = \"ttyS1\"", "espa[1].device: must be an absolute path"},
      {"[[espa]]\nname = \"p\"\ndevice = \"/dev/x\"\nline = \"9600 9N1\"", "espa[1].line: "},
      {"[[espa]]\nname = \"p\"\ndevice = \"/dev/x\"\nrole = \"boss\"", "espa[1].role: must be"},
      {"[[espa]]\nname = \"p\"\ndevice = \"/dev/x\"\nstation = \"12\"", "espa[1].station: must"},
      {"[[espa]]\nname = \"p\"\ndevice = \"/dev/x\"\npeer = \"2\"", "station and peer must differ"},
      {"[[espa]]\nname = \"p\"\ndevice = \"/dev/x\"\nspeed = 1", "espa[1].speed: unknown key"},
      {"[[espa]]\nname = \"p\"\ndevice = \"/dev/x\"\nmapping = { \"5 5\" = 7 }",
       "espa[1].mapping.5 5: a call number is"},
      {"[[espa]]\nname = \"p\"\ndevice = \"/dev/x\"\nmapping = { \"55\" = 3 }",
       "espa[1].mapping.55: "},
      {"[[tap]]\nname = \"t\"", "tap[1]: needs one of device"},
      {"[[tap]]\nname = \"t\"\ndevice = \"/dev/x\"\nlisten = \"127.0.0.1:1\"",
       "tap[1]: needs one of device"},
      {"[[tap]]\nname = \"t\"\nlisten = \"localhost:1\"", "tap[1].listen: must be"},
      {"[[tap]]\nname = \"t\"\nlisten = \"127.0.0.1:1\"\nline = \"9600 7E1\"",
       "tap[1].line: is for"},
      {"[[tap]]\nname = \"t\"\nlisten = \"127.0.0.1:1\"\npassword_hash = \"secret\"",
       "tap[1].password_hash: must be a crypt(3) hash"},
  };
  for (const auto& bad : cases) {
    GatewayConfig config;
    std::string reason;
    EXPECT_FALSE(Load(bad.text, config, reason)) << bad.text;
    EXPECT_NE(reason.find(bad.problem), std::string::npos) << bad.text << "\n" << reason;
  }
}

TEST(EquipmentProblems, NamesAndDevicesAreEachInputsOwn) {
  GatewayConfig config;
  config.device = "/dev/ttyUSB0";
  config.espaInputs.push_back({"panel", "/dev/ttyS1", {}, false, '2', '1', {}});
  config.espaInputs.push_back({"Panel", "/dev/ttyUSB0", {}, false, '2', '1', {}});
  TapInputEntry tap;
  tap.name = "exchange";
  tap.device = "/dev/ttyS1";
  config.tapInputs.push_back(tap);
  TapInputEntry open;
  open.name = "remote";
  open.listen = ListenAddress{"192.0.2.1", 7001};
  config.tapInputs.push_back(open);
  const std::vector<std::string> problems = ConfigProblems(config);
  const std::vector<std::string> expected = {
      "input Panel is named twice: each input has a name of its own",
      "input Panel has the transmitter's device /dev/ttyUSB0",
      "input exchange has a device another input has: /dev/ttyS1",
      "tap remote listens on 192.0.2.1:7001 beyond loopback: that needs a password_hash",
  };
  EXPECT_EQ(problems, expected);
  config.tapInputs[1].passwordHash = kHash;
  config.tapInputs[1].listen = ListenAddress{"127.0.0.1", 7001};
  config.tapInputs.pop_back();
  config.espaInputs.pop_back();
  config.tapInputs[0].device = "/dev/ttyS3";
  EXPECT_TRUE(ConfigProblems(config).empty());
}

TEST(EquipmentProblems, AMappingNamesPagersAndGroupsOfTheConfig) {
  GatewayConfig config;
  config.pagers = {{"chief", 1234567, 0}};
  config.espaInputs.push_back({"panel", "/dev/ttyS1", {}, false, '2', '1', {}});
  config.espaInputs[0].mapping = {
      {"550", {"chief", 0}}, {"551", {"ghost", 0}}, {"552", {"", 7654321}}};
  TapInputEntry tap;
  tap.name = "exchange";
  tap.device = "/dev/ttyS2";
  tap.mapping = {{"1234", {"nobody", 0}}};
  config.tapInputs.push_back(tap);
  EXPECT_EQ(
      RosterProblems(config),
      (std::vector<std::string>{"espa panel.mapping.551: \"ghost\" is no pager or group",
                                "tap exchange.mapping.1234: \"nobody\" is no pager or group"}));
}

}  // namespace
}  // namespace kestrani
