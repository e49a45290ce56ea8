// The command line of kestranid: good lines and what they set, bad lines and the option each
// error names, and the command line over the config file.
#include "gateway/daemon/daemon_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrani {
namespace {

struct GoodLine {
  std::vector<std::string> arguments;
  std::function<void(const DaemonOptions&)> check;
};

TEST(DaemonOptions, GoodLinesSetWhatTheySay) {
  const GoodLine cases[] = {
      {{},
       [](const DaemonOptions& o) {
         EXPECT_EQ(o.command, DaemonCommand::kRun);
         EXPECT_EQ(o.configPath, kDefaultConfigPath);
         EXPECT_FALSE(o.configGiven);
         EXPECT_FALSE(o.overrides.device || o.overrides.listen || o.overrides.local ||
                      o.overrides.http || o.overrides.queuePath || o.overrides.answerTimeoutMs ||
                      o.overrides.attempts || o.overrides.expiryMs);
       }},
      {{"--config", "/tmp/k.conf", "--device", "/dev/ttyUSB1", "--listen", "0.0.0.0:444",
        "--listen=[::1]:4444", "--queue", "q.db", "--answer-timeout", "2.5", "--attempts=7",
        "--expiry", "90"},
       [](const DaemonOptions& o) {
         EXPECT_EQ(o.command, DaemonCommand::kRun);
         EXPECT_EQ(o.configPath, "/tmp/k.conf");
         EXPECT_TRUE(o.configGiven);
         EXPECT_EQ(o.overrides.device, "/dev/ttyUSB1");
         ASSERT_TRUE(o.overrides.listen);
         ASSERT_EQ(o.overrides.listen->size(), 2u);
         EXPECT_EQ(ListenAddressText((*o.overrides.listen)[0]), "0.0.0.0:444");
         EXPECT_EQ(ListenAddressText((*o.overrides.listen)[1]), "[::1]:4444");
         EXPECT_EQ(o.overrides.queuePath, "q.db");
         EXPECT_EQ(o.overrides.answerTimeoutMs, 2500);
         EXPECT_EQ(o.overrides.attempts, 7);
         EXPECT_EQ(o.overrides.expiryMs, 90000);
       }},
      {{"--device", "12"}, [](const DaemonOptions& o) { EXPECT_EQ(o.overrides.device, "COM12"); }},
      {{"--local", "/tmp/k.sock"},
       [](const DaemonOptions& o) { EXPECT_EQ(o.overrides.local, "/tmp/k.sock"); }},
      {{"--local", ""}, [](const DaemonOptions& o) { EXPECT_EQ(o.overrides.local, ""); }},
      {{"--local="}, [](const DaemonOptions& o) { EXPECT_EQ(o.overrides.local, ""); }},
      {{"--answer-timeout", ".001", "--expiry", "2592000"},
       [](const DaemonOptions& o) {
         EXPECT_EQ(o.overrides.answerTimeoutMs, 1);
         EXPECT_EQ(o.overrides.expiryMs, 2592000000);
       }},
      {{"queue", "--text", "--queue", "/srv/q.db", "--config=/k.conf"},
       [](const DaemonOptions& o) {
         EXPECT_EQ(o.command, DaemonCommand::kQueue);
         EXPECT_TRUE(o.withText);
         EXPECT_EQ(o.overrides.queuePath, "/srv/q.db");
         EXPECT_EQ(o.configPath, "/k.conf");
       }},
      {{"check"},
       [](const DaemonOptions& o) {
         EXPECT_EQ(o.command, DaemonCommand::kCheck);
         EXPECT_FALSE(o.withWho);
       }},
      {{"check", "--who", "--config", "/k.conf"},
       [](const DaemonOptions& o) {
         EXPECT_EQ(o.command, DaemonCommand::kCheck);
         EXPECT_TRUE(o.withWho);
         EXPECT_EQ(o.configPath, "/k.conf");
       }},
      {{"check", "--help"},
       [](const DaemonOptions& o) { EXPECT_EQ(o.command, DaemonCommand::kHelp); }},
      {{"--device", "/dev/x", "-h"},
       [](const DaemonOptions& o) { EXPECT_EQ(o.command, DaemonCommand::kHelp); }},
      {{"--version"},
       [](const DaemonOptions& o) { EXPECT_EQ(o.command, DaemonCommand::kVersion); }},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedDaemonLine parsed = ParseDaemonCommandLine(c.arguments);
    ASSERT_TRUE(parsed.options) << parsed.error;
    c.check(*parsed.options);
  }
}

TEST(DaemonOptions, BadLinesNameTheOption) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--colour"}, "unknown option '--colour'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--colour=red"}, "unknown option '--colour'"},
      {{"send"}, "unexpected argument 'send'"},
      {{"--device", "/dev/x", "check"}, "unexpected argument 'check'"},
      {{"--device"}, "'--device' needs a value"},
      {{"--device", "ttyUSB0"},
       "--device takes an absolute device path or a port number, not "
       "'ttyUSB0'"},
      {{"--device", "0"}, "--device: a port number is 1 or more"},
      {{"--device", "2147483648"}, "--device takes an absolute device path or a port number"},
      {{"--device", "/dev/a", "--device", "/dev/b"}, "'--device' is given twice"},
      {{"--listen", "localhost:444"},
       "--listen takes ADDR:PORT (IPv6 as [ADDR]:PORT), not "
       "'localhost:444'"},
      {{"--listen", "127.0.0.1:444", "--listen", "127.0.0.1:444"},
       "--listen '127.0.0.1:444' is given twice"},
      {{"--http", "localhost:9444"}, "--http takes ADDR:PORT (IPv6 as [ADDR]:PORT), not"},
      {{"--http", "[::1]:9444", "--http=[::1]:9444"}, "--http '[::1]:9444' is given twice"},
      {{"--smtp", "127.0.0.1"}, "--smtp takes ADDR:PORT (IPv6 as [ADDR]:PORT), not"},
      {{"check", "--smtp", "127.0.0.1:25"}, "'--smtp' is not an option of kestranid check"},
      {{"queue", "--http", "127.0.0.1:9444"}, "'--http' is not an option of kestranid queue"},
      {{"--local", "k.sock"}, "--local takes an absolute path (\"\" for none), not 'k.sock'"},
      {{"--local", "/" + std::string(kMostLocalPathBytes, 'k')},
       "--local: a socket's path has at most 107 bytes, not 108"},
      {{"--local", "/a", "--local", "/b"}, "'--local' is given twice"},
      {{"check", "--local", "/a"}, "'--local' is not an option of kestranid check"},
      {{"--queue", ""}, "--queue takes a file name"},
      {{"--config="}, "--config takes a file name"},
      {{"--answer-timeout", "0"}, "--answer-timeout takes seconds from 0.001 to 3600, not '0'"},
      {{"--answer-timeout", "1e3"}, "--answer-timeout takes seconds"},
      {{"--answer-timeout", "-1"}, "--answer-timeout takes seconds"},
      {{"--answer-timeout", "1.2.3"}, "--answer-timeout takes seconds"},
      {{"--answer-timeout", "."}, "--answer-timeout takes seconds"},
      {{"--answer-timeout", "3600.1"}, "--answer-timeout takes seconds"},
      {{"--expiry", "0.5"}, "--expiry takes seconds from 1 to 2.592e+06, not '0.5'"},
      {{"--attempts", "0", "--help"}, "--attempts takes a number from 1 to 1000, not '0'"},
      {{"--attempts", "1001"}, "--attempts takes a number from 1 to 1000"},
      {{"--attempts", " 5"}, "--attempts takes a number from 1 to 1000, not ' 5'"},
      {{"--attempts", "5\x1b[2J"}, "--attempts takes a number from 1 to 1000, not '5?[2J'"},
      {{"--text"}, "'--text' is not an option of kestranid"},
      {{"queue", "--text=yes"}, "'--text' takes no value"},
      {{"queue", "--device", "/dev/x"}, "'--device' is not an option of kestranid queue"},
      {{"check", "--queue", "/q"}, "'--queue' is not an option of kestranid check"},
      {{"check", "queue"}, "unexpected argument 'queue'"},
      {{"--who"}, "'--who' is not an option of kestranid"},
      {{"queue", "--who"}, "'--who' is not an option of kestranid queue"},
      {{"check", "--who=yes"}, "'--who' takes no value"},
      {{"check", "--who", "--who"}, "'--who' is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedDaemonLine parsed = ParseDaemonCommandLine(c.arguments);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
  }
}

TEST(DaemonOptions, TheCommandLineHoldsOverTheFile) {
  GatewayConfig file;
  file.device = "/dev/file";
  file.listen = {{"127.0.0.1", 444}, {"::1", 444}};
  file.http = {{"127.0.0.1", 9444}};
  file.attempts = 3;
  file.users.push_back({"alice", "$6$x"});
  file.local = "/run/file.sock";
  file.localGiven = true;
  const GatewayConfig fileAlone = file;
  ParsedDaemonLine parsed = ParseDaemonCommandLine({"--local", "/run/line.sock"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  ApplyOverrides(*parsed.options, file);
  EXPECT_EQ(file.local, "/run/line.sock");
  GatewayConfig byDefault;
  ApplyOverrides(*parsed.options, byDefault);
  EXPECT_TRUE(byDefault.localGiven) << "--local names the path as the file would";
  ApplyOverrides(*ParseDaemonCommandLine({"--local="}).options, file);
  EXPECT_EQ(file.local, "") << "--local \"\" turns the local socket off";
  file = fileAlone;

  parsed = ParseDaemonCommandLine({"--listen", "127.0.0.2:4444", "--expiry", "60", "--http",
                                   "0.0.0.0:9445", "--http=[::1]:9446", "--smtp", "127.0.0.1:0",
                                   "--smtp=[::1]:2525"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  ApplyOverrides(*parsed.options, file);
  EXPECT_EQ(file.device, "/dev/file");
  ASSERT_EQ(file.listen.size(), 1u) << "--listen replaces the file's addresses";
  EXPECT_EQ(ListenAddressText(file.listen[0]), "127.0.0.2:4444");
  ASSERT_EQ(file.http.size(), 2u) << "--http replaces the file's addresses";
  EXPECT_EQ(ListenAddressText(file.http[0]), "0.0.0.0:9445");
  EXPECT_EQ(ListenAddressText(file.http[1]), "[::1]:9446");
  ASSERT_EQ(file.smtp.size(), 2u);
  EXPECT_EQ(ListenAddressText(file.smtp[1]), "[::1]:2525");
  EXPECT_EQ(file.attempts, 3);
  EXPECT_EQ(file.expiryMs, 60000);
  EXPECT_EQ(file.queuePath, GatewayConfig().queuePath);
  EXPECT_EQ(file.users.size(), 1u);
  EXPECT_EQ(file.local, "/run/file.sock");
}

TEST(DaemonOptions, TheUsageNamesEveryOption) {
  for (const char* option :
       {"--config", "--device", "--listen", "--local", "--http", "--smtp", "--queue",
        "--answer-timeout", "--attempts", "--expiry", "--text", "--who", "--help", "--version"}) {
    EXPECT_NE(std::string(kDaemonUsage).find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kestrani
