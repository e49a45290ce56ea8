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
         EXPECT_EQ(c.local, "/run/kestrani/kestranid.sock");
         EXPECT_FALSE(c.localGiven);
         EXPECT_EQ(c.localGroup, "dialout");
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
         EXPECT_EQ(c.timezone, "");
         EXPECT_TRUE(c.pagers.empty());
         EXPECT_TRUE(c.groups.empty());
         for (const ClassSettings& set : c.classes) {
           EXPECT_FALSE(set.expiryMs || set.attempts || set.retryFirstMs || set.retryLongestMs ||
                        set.merge);
         }
         EXPECT_EQ(c.snppLevels, kDefaultSnppLevels);
       }},
      {"the recipients, the classes and the SNPP levels",
       "timezone = \"Europe/Berlin\"\nsnpp_levels = { 0 = \"high\", 11 = \"alarm\" }\n"
       "[pagers.ward3-nurse]\naddress = 1234567\n[pagers.\"duty.Doctor_2\"]\naddress = 8\n"
       "[groups.oncall]\nmembers = [\"ward3-nurse\", \"nights\", 2097151]\n"
       "[groups.nights]\nshifts = [\n"
       "  { days = \"Mon-Fri\", from = \"08:00\", to = \"18:00\", members = [\"Ward3-Nurse\"] },\n"
       "  { days = \"fri-MON, Wed\", from = \"18:00\", to = \"24:00\", members = [1234568] },\n"
       "]\nfallback = [\"duty.doctor_2\"]\n"
       "[receivers.ops]\nto = [\"oncall\", 99]\npriority_label = \"urgency\"\n"
       "priority_values = { page = \"alarm\", chat = \"low\" }\n"
       "[receivers.db]\naddresses = [10]\nto = [\"nights\"]\npriority = \"high\"\n"
       "[priorities.alarm]\nexpiry = 600\nattempts = 0\nretry_first = 1\nretry_longest = 10\n"
       "merge = false\n[priorities.low]\nattempts = 1000\nmerge = false\nretry_first = 300\n",
       [](const GatewayConfig& c) {
         EXPECT_EQ(c.timezone, "Europe/Berlin");
         ASSERT_EQ(c.pagers.size(), 2u);
         EXPECT_EQ(c.pagers[0].name, "ward3-nurse");
         EXPECT_EQ(c.pagers[0].address, 1234567);
         EXPECT_EQ(c.pagers[0].line, 3);
         EXPECT_EQ(c.pagers[1].name, "duty.Doctor_2");
         EXPECT_EQ(c.pagers[1].address, 8);
         ASSERT_EQ(c.groups.size(), 2u);
         const GroupEntry& oncall = c.groups[0];
         EXPECT_EQ(oncall.name, "oncall");
         EXPECT_EQ(oncall.line, 7);
         ASSERT_EQ(oncall.members.size(), 3u);
         EXPECT_EQ(oncall.members[1].name, "nights");
         EXPECT_EQ(oncall.members[2].name, "");
         EXPECT_EQ(oncall.members[2].address, 2097151);
         EXPECT_TRUE(oncall.shifts.empty());
         const GroupEntry& nights = c.groups[1];
         ASSERT_EQ(nights.shifts.size(), 2u);
         EXPECT_EQ(nights.shifts[0].days, 0x1F);
         EXPECT_EQ(nights.shifts[0].fromMinute, 480);
         EXPECT_EQ(nights.shifts[0].toMinute, 1080);
         EXPECT_EQ(nights.shifts[0].line, 11);
         ASSERT_EQ(nights.shifts[0].members.size(), 1u);
         EXPECT_EQ(nights.shifts[0].members[0].name, "Ward3-Nurse");
         EXPECT_EQ(nights.shifts[1].days, 0x75);  // Fri, Sat, Sun, Mon, Wed
         EXPECT_EQ(nights.shifts[1].fromMinute, 1080);
         EXPECT_EQ(nights.shifts[1].toMinute, 1440);
         EXPECT_EQ(nights.shifts[1].members[0].address, 1234568);
         ASSERT_EQ(nights.fallback.size(), 1u);
         EXPECT_EQ(nights.fallback[0].name, "duty.doctor_2");
         ASSERT_EQ(c.receivers.size(), 2u);
         const ReceiverEntry& ops = c.receivers[0];
         EXPECT_TRUE(ops.addresses.empty());
         ASSERT_EQ(ops.to.size(), 2u);
         EXPECT_EQ(ops.to[0].name, "oncall");
         EXPECT_EQ(ops.to[1].address, 99);
         EXPECT_FALSE(ops.priority);
         EXPECT_EQ(ops.priorityLabel, "urgency");
         EXPECT_EQ(ops.priorityValues, (std::vector<std::pair<std::string, Priority>>{
                                           {"page", Priority::kAlarm}, {"chat", Priority::kLow}}));
         const ReceiverEntry& db = c.receivers[1];
         EXPECT_EQ(db.addresses, (std::vector<std::int32_t>{10}));
         EXPECT_EQ(db.to.size(), 1u);
         EXPECT_EQ(db.priority, Priority::kHigh);
         EXPECT_EQ(db.priorityLabel, "severity");
         EXPECT_EQ(db.priorityValues.size(), 3u);
         const ClassSettings& alarm = c.classes[PriorityIndex(Priority::kAlarm)];
         EXPECT_EQ(alarm.expiryMs, 600000);
         EXPECT_EQ(alarm.attempts, 0);
         EXPECT_EQ(alarm.retryFirstMs, 1000);
         EXPECT_EQ(alarm.retryLongestMs, 10000);
         EXPECT_EQ(alarm.merge, false);
         const ClassSettings& low = c.classes[PriorityIndex(Priority::kLow)];
         EXPECT_EQ(low.attempts, 1000);
         EXPECT_EQ(low.merge, false);
         EXPECT_EQ(low.retryFirstMs, 300000);
         EXPECT_FALSE(low.expiryMs || low.retryLongestMs);
         const ClassSettings& normal = c.classes[PriorityIndex(Priority::kNormal)];
         EXPECT_FALSE(normal.expiryMs || normal.attempts || normal.merge);
         SnppLevels levels = kDefaultSnppLevels;
         levels[0] = Priority::kHigh;
         levels[11] = Priority::kAlarm;
         EXPECT_EQ(c.snppLevels, levels);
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
      {"the local socket", "local = \"/run/k/gateway.sock\"\nlocal_group = \"pagers\"\n",
       [](const GatewayConfig& c) {
         EXPECT_EQ(c.local, "/run/k/gateway.sock");
         EXPECT_TRUE(c.localGiven);
         EXPECT_EQ(c.localGroup, "pagers");
       }},
      {"the default path named, which makes it a path the file names",
       "local = \"/run/kestrani/kestranid.sock\"\n",
       [](const GatewayConfig& c) { EXPECT_TRUE(c.localGiven); }},
      {"no local socket", "local = \"\"\n",
       [](const GatewayConfig& c) {
         EXPECT_EQ(c.local, "");
         EXPECT_TRUE(c.localGiven);
       }},
      {"the longest path of a socket",
       "local = \"/" + std::string(kMostLocalPathBytes - 1, 's') + "\"",
       [](const GatewayConfig& c) { EXPECT_EQ(c.local.size(), kMostLocalPathBytes); }},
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
      {"local = \"kestranid.sock\"",
       "1: local: must be an absolute path in quotes, or \"\" for none"},
      {"local = 1", "1: local: must be an absolute path in quotes"},
      {"local = \"/" + std::string(kMostLocalPathBytes, 's') + "\"",
       "1: local: a socket's path has at most 107 bytes, not 108"},
      {"local_group = \"\"", "1: local_group: must be a group's name"},
      {"local_group = \"dial out\"", "1: local_group: must be a group's name"},
      {"local_group = 20", "1: local_group: must be a group's name"},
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
      {"[receivers.oncall]\n", "1: receivers.oncall: needs addresses or to (or both)"},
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
      {"[receivers.oncall]\nto = [\"a\", 7]", "2: receivers.oncall.to: each member is"},
      {"[receivers.oncall]\nto = []", "2: receivers.oncall.to: must be a list of one or more"},
      {"[receivers.oncall]\nto = [\"a\"]\npriority = \"urgent\"",
       R"(3: receivers.oncall.priority: must be one of "alarm", "high", "normal", "low")"},
      {"[receivers.oncall]\nto = [\"a\"]\npriority = \"high\"\npriority_label = \"x\"",
       "3: receivers.oncall.priority: sets the class of every page"},
      {"[receivers.oncall]\nto = [\"a\"]\npriority_values = {}\npriority = \"low\"",
       "4: receivers.oncall.priority: sets the class"},
      {"[receivers.oncall]\nto = [\"a\"]\npriority_label = \"1x\"",
       "3: receivers.oncall.priority_label: must be a label's name"},
      {"[receivers.oncall]\nto = [\"a\"]\npriority_label = \"\"",
       "3: receivers.oncall.priority_label: must be"},
      {"[receivers.oncall]\nto = [\"a\"]\npriority_values = { critical = \"urgent\" }",
       "3: receivers.oncall.priority_values.critical: must be one of"},
      {"[receivers.oncall]\nto = [\"a\"]\npriority_values = \"high\"",
       "3: receivers.oncall.priority_values: must be a table"},
      {"timezone = 5", "1: timezone: must be a zone's name in quotes"},
      {"timezone = \"Europe/ Berlin\"", "1: timezone: must be a zone's name"},
      {"pagers = 3", "1: pagers: must be tables [pagers.NAME]"},
      {"[pagers]\nnurse = 9", "2: pagers.nurse: must be a table with address"},
      {"[pagers.nurse]\n", "1: pagers.nurse.address: must be a pager address from 8 to 2097151"},
      {"[pagers.nurse]\naddress = 7", "2: pagers.nurse.address: must be a pager address"},
      {"[pagers.nurse]\naddress = \"9\"", "2: pagers.nurse.address: must be a pager address"},
      {"[pagers.nurse]\naddress = 9\nline = 2", "3: pagers.nurse.line: unknown key"},
      {"[pagers.1234]\naddress = 9", "1: pagers.1234: a name is letters, digits"},
      {"[pagers.\"a b\"]\naddress = 9", "1: pagers.a b: a name is"},
      {"[pagers.\"n\u00fcrse\"]\naddress = 9", "1: pagers.n??rse: a name is"},
      {"[pagers." + std::string(65, 'n') + "]\naddress = 9", "1: pagers.nnnn"},
      {"[groups.g]\n", "1: groups.g: has members or shifts (with a fallback): one of them"},
      {"[groups.g]\nfallback = [\"a\"]", "1: groups.g: has members or shifts"},
      {"[groups.g]\nmembers = [\"a\"]\nshifts = [{ days = \"Mon\", from = \"08:00\", "
       "to = \"09:00\", members = [\"a\"] }]",
       "1: groups.g: has members or shifts"},
      {"[groups.g]\nmembers = [\"a\"]\nfallback = [\"b\"]",
       "3: groups.g.fallback: is for a group with shifts"},
      {"[groups.g]\nmembers = [\"a\"]\nowner = \"x\"", "3: groups.g.owner: unknown key"},
      {"[groups.\"-\"]\nmembers = [\"a\"]\n[groups.007]\nmembers = [\"a\"]",
       "3: groups.007: a name is"},
      {"[groups.g]\nmembers = []", "2: groups.g.members: must be a list of one or more names"},
      {"[groups.g]\nmembers = \"a\"", "2: groups.g.members: must be a list"},
      {"[groups.g]\nmembers = [\"a\", 7]",
       "2: groups.g.members: each member is a pager's or a group's name in quotes or a pager "
       "address from 8 to 2097151"},
      {"[groups.g]\nmembers = [\"1234\"]", "2: groups.g.members: each member is"},
      {"[groups.g]\nmembers = [\"a b\"]", "2: groups.g.members: each member is"},
      {"[groups.g]\nmembers = [8.0]", "2: groups.g.members: each member is"},
      {"[groups.g]\nmembers = [true]", "2: groups.g.members: each member is"},
      {"[groups.g]\nmembers = [4294967304]", "2: groups.g.members: each member is"},
      {"[groups.g]\nmembers = [\"nurse\", 9, \"NURSE\"]",
       "2: groups.g.members: NURSE is there twice"},
      {"[groups.g]\nmembers = [9, \"a\", 9]", "2: groups.g.members: 9 is there twice"},
      {"[groups.g]\nshifts = []", "2: groups.g.shifts: must be a list of one or more shifts"},
      {"[groups.g]\nshifts = [\"Mon\"]", "2: groups.g.shifts[1]: must be a table"},
      {"[groups.g]\nshifts = [\n{ days = \"Mon\", from = \"08:00\", to = \"09:00\" }]",
       "3: groups.g.shifts[1]: needs members"},
      {"[groups.g]\nshifts = [{ from = \"08:00\", to = \"09:00\", members = [\"a\"] }]",
       "2: groups.g.shifts[1]: needs days"},
      {"[groups.g]\nshifts = [{ days = \"Mon\", from = \"08:00\", to = \"09:00\", "
       "members = [\"a\"], note = 1 }]",
       "2: groups.g.shifts[1].note: unknown key"},
      {"[groups.g]\nshifts = [{ days = \"Mon\", from = \"08:00\", to = \"09:00\", "
       "members = [] }]",
       "2: groups.g.shifts[1].members: must be a list of one or more"},
      {"[groups.g]\nfallback = []\nshifts = [{ days = \"Mon\", from = \"08:00\", "
       "to = \"09:00\", members = [\"a\"] }]",
       "2: groups.g.fallback: must be a list of one or more"},
      {"priorities = 3", "1: priorities: must be tables [priorities.NAME]"},
      {"[priorities.urgent]\n", R"(1: priorities.urgent: a class is one of "alarm", "high")"},
      {"[priorities.Alarm]\n", "1: priorities.Alarm: a class is one of"},
      {"[priorities]\nlow = 3", "2: priorities.low: must be a table"},
      {"[priorities.normal]\ncolour = 1", "2: priorities.normal.colour: unknown key"},
      {"[priorities.alarm]\nmerge = true",
       "2: priorities.alarm.merge: alarm pages are never joined: it can only be false"},
      {"[priorities.high]\nmerge = true", "2: priorities.high.merge: high pages are never joined"},
      {"[priorities.low]\nmerge = 1", "2: priorities.low.merge: must be true or false"},
      {"[priorities.normal]\nattempts = -1",
       "2: priorities.normal.attempts: must be a whole number from 0 (as many as the expiry "
       "leaves time for) to 1000"},
      {"[priorities.normal]\nattempts = 1001", "2: priorities.normal.attempts: must be"},
      {"[priorities.normal]\nattempts = 2.0", "2: priorities.normal.attempts: must be"},
      {"[priorities.low]\nexpiry = 0.5", "2: priorities.low.expiry: must be at least 1 second"},
      {"[priorities.low]\nexpiry = 2592001", "2: priorities.low.expiry: must be seconds"},
      {"[priorities.low]\nretry_first = 0",
       "2: priorities.low.retry_first: must be seconds from 0.001 to 86400"},
      {"[priorities.low]\nretry_longest = 86401", "2: priorities.low.retry_longest: must be"},
      {"[priorities.normal]\nretry_first = 10\nretry_longest = 5",
       "2: priorities.normal.retry_first: must not be longer than retry_longest (10 s against 5 "
       "s)"},
      {"[priorities.alarm]\nretry_first = 60",
       "2: priorities.alarm.retry_first: must not be longer than retry_longest (60 s against 30 "
       "s)"},
      {"[priorities.normal]\nretry_longest = 1.5",
       "1: priorities.normal.retry_first: must not be longer than retry_longest (2 s against "
       "1.5 s)"},
      {"snpp_levels = 3", "1: snpp_levels: must be a table of levels and classes"},
      {"snpp_levels = { 12 = \"low\" }", "1: snpp_levels.12: a level is 0 to 11"},
      {"snpp_levels = { 01 = \"low\" }", "1: snpp_levels.01: a level is 0 to 11"},
      {"snpp_levels = { 3 = \"urgent\" }", "1: snpp_levels.3: must be one of \"alarm\""},
      {"snpp_levels = { 3 = 1 }", "1: snpp_levels.3: must be one of"},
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

// A shift's days and times: the days of a week by their names in any case, a range that may
// wrap past Sunday, times of a day that exist ("24:00" only as an end).
TEST_F(ConfigFileTest, AShiftIsDaysAndTimesOfTheWeek) {
  struct Case {
    std::string days, from, to;
    int bits;             // the days read; -1: refused
    const char* refusal;  // the key and problem, when refused
  } const cases[] = {
      {"\"Mon-Fri\"", "\"08:00\"", "\"18:00\"", 0x1F, ""},
      {"\"Sat,Sun\"", "\"00:00\"", "\"24:00\"", 0x60, ""},
      {"\"Mon\"", "\"23:59\"", "\"00:00\"", 0x01, ""},
      {"\"Fri-Mon\"", "\"18:00\"", "\"08:00\"", 0x71, ""},
      {"\"sUN-sun, tue\"", "\"12:00\"", "\"12:00\"", 0x42, ""},
      {"\"Mon-Fr\"", "\"08:00\"", "\"18:00\"", -1, "days: must be days in quotes as"},
      {"\"Monday\"", "\"08:00\"", "\"18:00\"", -1, "days: must be days"},
      {"\"\"", "\"08:00\"", "\"18:00\"", -1, "days: must be days"},
      {"\"Mon,\"", "\"08:00\"", "\"18:00\"", -1, "days: must be days"},
      {"\"Mon--Fri\"", "\"08:00\"", "\"18:00\"", -1, "days: must be days"},
      {"\"Mon-Wed-Fri\"", "\"08:00\"", "\"18:00\"", -1, "days: must be days"},
      {"1", "\"08:00\"", "\"18:00\"", -1, "days: must be days"},
      {"\"Mon\"", "\"25:00\"", "\"18:00\"", -1,
       "from: must be a time in quotes \"HH:MM\" from 00:00 to 23:59"},
      {"\"Mon\"", "\"08:61\"", "\"18:00\"", -1, "from: must be a time"},
      {"\"Mon\"", "\"8:00\"", "\"18:00\"", -1, "from: must be a time"},
      {"\"Mon\"", "\"24:00\"", "\"18:00\"", -1, "from: must be a time"},
      {"\"Mon\"", "\"08:00 \"", "\"18:00\"", -1, "from: must be a time"},
      {"\"Mon\"", "08:00:00", "\"18:00\"", -1, "from: must be a time"},
      {"\"Mon\"", "\"08:00\"", "\"24:01\"", -1,
       "to: must be a time in quotes \"HH:MM\" from 00:00 to 24:00"},
      {"\"Mon\"", "\"08:00\"", "1800", -1, "to: must be a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days + " " + c.from + " " + c.to);
    const std::string path = Write(
        "[groups.g]\nshifts = [{ days = \"Sun\", from = \"08:00\", to = \"09:00\", "
        "members = [9] },\n{ days = " +
        c.days + ", from = " + c.from + ", to = " + c.to + ", members = [8] }]\n");
    GatewayConfig config;
    std::string reason;
    ASSERT_EQ(LoadConfigFile(path, true, config, reason), c.bits >= 0) << reason;
    if (c.bits < 0) {
      EXPECT_EQ(reason.rfind(path + ":3: groups.g.shifts[2]." + c.refusal, 0), 0u) << reason;
      continue;
    }
    ASSERT_EQ(config.groups.size(), 1u);
    ASSERT_EQ(config.groups[0].shifts.size(), 2u);
    EXPECT_EQ(config.groups[0].shifts[1].days, c.bits);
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

// The recipients' problems fail the check as the config's do, each with the line of its table;
// --who shows each group's pagers at the moment asked, once the recipients have no problem.
TEST_F(ConfigFileTest, CheckJudgesTheRecipientsAndShowsWhoIsOnDuty) {
  const std::string roster =
      "timezone = \"Europe/Berlin\"\n[pagers.nurse]\naddress = 1001\n[pagers.night]\n"
      "address = 1003\n[groups.ward]\nshifts = [\n"
      "  { days = \"Mon-Fri\", from = \"08:00\", to = \"18:00\", members = [\"nurse\"] },\n"
      "  { days = \"Mon-Fri\", from = \"18:00\", to = \"08:00\", members = [\"night\", 1005] },\n"
      "]\nfallback = [\"nurse\"]\n[groups.all]\nmembers = [\"ward\", \"Nurse\"]\n";
  const UnixMs saturday3 = 1737165600000;  // 2025-01-18 02:00 UTC, Sat 03:00 in Berlin
  const std::string who =
      "ward: night (1003), 1005 [shift Mon-Fri 18:00-08:00]\n"
      "all: night (1003), 1005, nurse (1001) [members]\n";
  const auto check = [&](const std::string& path) {
    return RunAdminCommand(dir_, [&](int outFd, int errFd) {
      return RunConfigCheck(path, true, outFd, errFd, saturday3);
    });
  };

  const std::string good = Write("device = \"/dev/ttyUSB0\"\n" + roster, "good.conf");
  AdminRun written = check(good);
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "kestranid: " + good + ": ok\n" + who);
  EXPECT_EQ(written.err, "");

  const std::string noDevice = Write(roster, "no-device.conf");
  written = check(noDevice);
  EXPECT_EQ(written.status, 1);
  EXPECT_EQ(written.out, who) << "a config problem leaves the recipients to show";

  const std::string bad = Write(
      "device = \"/dev/ttyUSB0\"\n" + roster + "[groups.loop]\nmembers = [\"loop\", \"ghost\"]\n",
      "bad.conf");
  written = check(bad);
  EXPECT_EQ(written.status, 1);
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, "kestranid: " + bad +
                             ": groups.loop (line 15): \"ghost\" is no pager or group\n"
                             "kestranid: " +
                             bad + ": groups.loop (line 15): contains itself (loop > loop)\n");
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
