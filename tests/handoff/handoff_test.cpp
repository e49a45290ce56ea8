#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "handoff/gateway_address.h"
#include "handoff/gateway_login.h"
#include "handoff/gateway_page.h"
#include "handoff/gateway_text.h"
#include "handoff/local_gateway_posix.h"

namespace kestrani {
namespace {

TEST(GatewayAddressTest, ReadsLocalSocketsAndIpAddressesWithPorts) {
  struct Case {
    std::string text;
    std::string shown;  // empty: refused
  };
  const Case cases[] = {
      {"unix:/run/kestrani/kestranid.sock", "unix:/run/kestrani/kestranid.sock"},
      {"127.0.0.1:444", "127.0.0.1:444"},
      {"[::1]:444", "[::1]:444"},
      {"[fe80::1]:65535", "[fe80::1]:65535"},
      {"localhost:1", "localhost:1"},
      {"unix:relative.sock", ""},
      {"unix:", ""},
      {"127.0.0.1", ""},
      {"127.0.0.1:0", ""},
      {"127.0.0.1:65536", ""},
      {"127.0.0.1:44a", ""},
      {"::1:444", ""},
      {":444", ""},
      {"[]:444", ""},
      {"gw.example.org:444", ""},
      {"10.0.0.1 :444", ""},
  };
  for (const Case& c : cases) {
    std::string reason;
    const auto address = ParseGatewayAddress(c.text, reason);
    if (c.shown.empty()) {
      EXPECT_FALSE(address) << c.text;
      EXPECT_NE(reason.find("KESTRANI_GATEWAY: \"" + c.text + "\""), std::string::npos) << reason;
      EXPECT_NE(reason.find("give HOST:PORT or unix:/path"), std::string::npos) << reason;
    } else {
      ASSERT_TRUE(address) << c.text << ": " << reason;
      EXPECT_EQ(address->Text(), c.shown);
    }
  }
}

TEST(LoginTextTest, TakesTheUserAndThePasswordOnTwoLines) {
  struct Case {
    std::string text;
    bool taken;
    std::string user;
    std::string password;
  };
  const Case cases[] = {
      {"alice\nsecret words\n", true, "alice", "secret words"},
      {"alice\r\ns3cret\r\n", true, "alice", "s3cret"},
      {"alice\ns3cret", true, "alice", "s3cret"},
      {"alice\ns3cret\n\n", true, "alice", "s3cret"},
      {"alice\n", false, "", ""},
      {"\ns3cret\n", false, "", ""},
      {"alice smith\ns3cret\n", false, "", ""},
      {"alice\ns3\x01"
       "cret\n",
       false, "", ""},
      {"alice\ns3cret\nmore\n", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string reason;
    const auto login = ParseLoginText(c.text, reason);
    ASSERT_EQ(login.has_value(), c.taken) << testing::PrintToString(c.text) << ": " << reason;
    if (!login) {
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(reason.find("s3"), std::string::npos) << "no password in a reason: " << reason;
      continue;
    }
    EXPECT_EQ(login->user, c.user);
    EXPECT_EQ(login->password, c.password);
  }
}

TEST(StatusTextTest, TheAnswerIsTheHexPairsAfterItsMark) {
  const std::pair<std::string, std::string> cases[] = {
      {"17 261217214500+0000 Message Delivered, answer 19 4f 4b", "\x19OK"},
      {"17 261217214500+0000 Message Delivery Failed, answer 41 19 45 52",
       "A\x19"
       "ER"},
      {"17 261217214500+0000 Message Delivery Failed, no answer", ""},
      {"17 261217214500+0000 Message Delivered", ""},
      {"17 261217214500+0000 Message Delivered, answer 19 4F 4b", "\x19OK"},
      {"17 261217214500+0000 Message Delivered, answer 19 4x 4b", "\x19"},
  };
  for (const auto& [text, answer] : cases) EXPECT_EQ(AnswerOfStatus(text), answer) << text;
}

// Each byte as the gateway's conversion gives it back, and the count of those it changes.
TEST(GatewayTextTest, Windows1252ComesBackWhereTheGatewayKeepsIt) {
  const auto text = GatewayTextOf(
      "Gr\xFC\xDF"
      "e \x80"
      "5 \x84q\x93");
  EXPECT_EQ(text.utf8,
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC"
            "5 \xE2\x80\x9Eq\xE2\x80\x9C");
  EXPECT_EQ(text.changed, 0u);
  const auto controls = GatewayTextOf(std::string("a\tb\x18\x19\x7F\n\r") + "\x81\x8D\x8F\x90\x9D" +
                                      std::string(1, '\0') + ".");
  EXPECT_EQ(controls.utf8, "a b" + std::string(11, '?') + ".");
  EXPECT_EQ(controls.changed, 12u);
}

TEST(LocalSocketsTest, OnlyListeningSocketsWithAPathOfTheProcess) {
  const std::vector<std::string> lines = {
      "Num       RefCount Protocol Flags    Type St Inode Path",
      "0000000000000000: 00000002 00000000 00010000 0001 01 4711 /run/kestrani/kestranid.sock",
      "0000000000000000: 00000002 00000000 00010000 0001 01 4712 @abstract",
      "0000000000000000: 00000003 00000000 00000000 0001 03 4713 /run/kestrani/kestranid.sock",
      "0000000000000000: 00000002 00000000 00010000 0001 01 4714 /tmp/other.sock",
      "0000000000000000: 00000002 00000000 00010000 0001 01 4715",
      "garbage",
  };
  EXPECT_EQ(ListeningPathsIn(lines, {4711, 4712, 4713, 4715}),
            std::vector<std::string>{"/run/kestrani/kestranid.sock"});
  EXPECT_TRUE(ListeningPathsIn(lines, {}).empty());
}

// Which holder of a port is a gateway, and where its local socket is.
TEST(GatewayAmongHoldersTest, NamedKestranidOrAnUnnamedHolderBesideTheDefaultSocket) {
  const LocalSocketsLookup sockets = [](long pid) {
    return pid == 10 ? std::vector<std::string>{"/srv/gw.sock"} : std::vector<std::string>{};
  };
  struct Case {
    std::vector<PortHolder> holders;
    bool defaultThere;
    std::string gateway;  // empty: none, the port as always
    std::string why;
  };
  const Case cases[] = {
      {{{10, "kestranid"}}, false, "unix:/srv/gw.sock", "COM6 is held by kestranid (process 10)"},
      {{{11, "kestranid"}},
       false,
       "unix:/run/kestrani/kestranid.sock",
       "COM6 is held by kestranid (process 11)"},
      {{{12, "kestrani"}}, true, "", ""},
      {{{13, ""}}, false, "", ""},
      {{{13, ""}},
       true,
       "unix:/run/kestrani/kestranid.sock",
       "COM6 is held by a process the system does not name (process 13)"},
      {{{12, "minicom"}, {10, "kestranid"}},
       false,
       "unix:/srv/gw.sock",
       "COM6 is held by kestranid (process 10)"},
      {{}, true, "", ""},
  };
  for (const Case& c : cases) {
    GatewayAddress gateway;
    std::string why;
    const bool found =
        GatewayAmongHolders("COM6", c.holders, sockets, c.defaultThere, gateway, why);
    EXPECT_EQ(found, !c.gateway.empty()) << c.why;
    if (found) {
      EXPECT_EQ(gateway.Text(), c.gateway);
      EXPECT_EQ(why, c.why);
    }
  }
}

}  // namespace
}  // namespace kestrani
