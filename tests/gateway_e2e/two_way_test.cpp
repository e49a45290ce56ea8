// A tracked SNPP page end to end: 2WAY, PAGE, MESS and SEND on a raw connection get 960 with the
// message tag and the pass code; MSTAtus tells 960 while the transmitter is away and 880 once it
// confirmed the page, also from a later connection to a restarted daemon; a wrong pass code and
// an unknown tag get the same 550, and the log never shows the pass code.
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>

#include "tests/gateway_e2e/gateway_fixture.h"
#include "tests/gateway_e2e/snpp_socket.h"

namespace gateway_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The first three words after the code of a reply: "960 <tag> <pass code or time> ...".
struct TwoWayWords {
  std::string tag;
  std::string second;
  std::string rest;
};

TwoWayWords WordsOf(const SnppReply& reply) {
  std::istringstream words(reply.text.substr(reply.text.size() < 4 ? 0 : 4));
  TwoWayWords got;
  words >> got.tag >> got.second;
  std::getline(words, got.rest);
  if (!got.rest.empty() && got.rest.back() == '\r') got.rest.pop_back();
  return got;
}

// Asks MSTAtus on a connection of its own until the code is no longer 960; the last reply.
SnppReply StatusOnceSettled(int port, const std::string& question, e2e::Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  SnppReply reply;
  do {
    SnppSocket client(port);
    if (client.ReadReply().code != 220) continue;
    reply = client.Command(question);
    if (reply.code != 960) return reply;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < deadline);
  return reply;
}

using TwoWay = GatewayTest;

TEST_F(TwoWay, AQueuedPageIsReportedDeliveredOnceTheTransmitterConfirmedIt) {
  StopSimulator();
  SnppSocket client(port());
  ASSERT_EQ(client.ReadReply().code, 220);
  EXPECT_EQ(client.Command("2WAY").code, 250);
  EXPECT_EQ(client.Command("PAGE 1234567").code, 250);
  EXPECT_EQ(client.Command("MESS tracked page for ward 3").code, 250);
  const SnppReply sent = client.Command("SEND");
  ASSERT_EQ(sent.code, 960) << sent.text;
  const TwoWayWords tracked = WordsOf(sent);
  EXPECT_EQ(tracked.second.size(), 16U) << sent.text;
  EXPECT_EQ(tracked.rest, " OK, Message QUEUED for Delivery");
  KeepSecret(tracked.second);
  const std::string question = "MSTA " + tracked.tag + " " + tracked.second;

  const SnppReply waiting = client.Command(question);
  EXPECT_EQ(waiting.code, 960) << waiting.text;
  EXPECT_EQ(WordsOf(waiting).tag, tracked.tag);
  EXPECT_EQ(WordsOf(waiting).second.size(), std::string("YYMMDDHHMMSS+0000").size());
  std::string wrong = tracked.second;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const SnppReply refused = client.Command("MSTA " + tracked.tag + " " + wrong);
  EXPECT_EQ(refused.code, 550);
  EXPECT_EQ(client.Command("MSTA 999999 " + tracked.second).text, refused.text);
  EXPECT_EQ(client.Command("KTAG " + tracked.tag + " " + tracked.second).code, 500);
  EXPECT_EQ(client.Command("QUIT").code, 221);

  StartSimulator();
  const SnppReply delivered = StatusOnceSettled(port(), question, e2e::Duration{20000});
  EXPECT_EQ(delivered.code, 880) << delivered.text;
  EXPECT_EQ(WordsOf(delivered).rest, " Message Delivered, answer 19 4f 4b");

  KillDaemon();
  StartDaemon();
  SnppSocket later(port());
  ASSERT_EQ(later.ReadReply().code, 220);
  EXPECT_EQ(later.Command(question).text, delivered.text) << "the pass code outlives a restart";
}

}  // namespace
}  // namespace gateway_e2e
