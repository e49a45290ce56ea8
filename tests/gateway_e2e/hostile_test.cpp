// Hostile and broken SNPP sessions over raw sockets: each gets its codes, a well-behaved client's
// page goes through at the same time, and the daemon's memory stays bounded.
#include <thread>

#include "tests/gateway_e2e/gateway_fixture.h"
#include "tests/support/printable.h"

namespace gateway_e2e {
namespace {

// The sanitizers' shadow memory is no part of the daemon's own: the bound holds without them.
constexpr long kMostPeakKiB = KESTRANI_SANITIZED ? 1024 * 1024 : 32 * 1024;
constexpr int kHelpCode = 214;  // a HELP reply: 214 lines, ended by 250
constexpr int kEnded = 0;       // no code wanted: the connection must end (421 or a reset)
constexpr int kNoReply = -1;    // sent without waiting for a reply

// Success when the daemon's peak resident memory is known and within the bound.
testing::AssertionResult MemoryBounded(pid_t pid) {
  const Memory now = MemoryOf(pid);
  if (now.peakKiB > 0 && now.peakKiB <= kMostPeakKiB) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "peak resident memory " << now.peakKiB << " KiB (now "
                                     << now.residentKiB << " KiB), bound " << kMostPeakKiB;
}

struct Exchange {
  std::string send;  // the bytes, as they are (CR LF where the case puts it)
  int code;          // the reply's code, or one of the three above
};

struct HostileCase {
  std::string name;
  std::vector<Exchange> exchanges;
  bool closedAtEnd;                       // the daemon closed the connection by the end
  std::vector<std::string> framesOfCase;  // texts (Windows-1252) this session puts on the air
};

std::string Line(const std::string& text) {
  return text + "\r\n";
}

std::string DataLines(int count, std::size_t length) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += Line(std::string(length, 'd'));
  return lines;
}

const HostileCase kCases[] = {
    {"OverlongLine", {{"", 220}, {"MESS " + std::string(1100, 'x'), 421}}, true, {}},
    {"FourMebibytesWithoutALineEnd", {{"", 220}, {std::string(4 << 20, 'x'), kEnded}}, true, {}},
    {"DataOver64KiB",
     {{"", 220}, {Line("PAGE 1234567"), 250}, {Line("DATA"), 354}, {DataLines(66, 1000), 421}},
     true,
     {}},
    {"NulAndInvalidUtf8InMess",
     {{"", 220},
      {Line("PAGE 1234567"), 250},
      {Line(std::string("MESS a\0b", 8) + "\xFF\xFE \x18\x19R0000009\x8A"
                                          "c"),
       250},
      {Line("SEND"), 250}},
     false,
     {"a?b\xFF\xFE ??R0000009\x8A"
      "c"}},
    {"DataWithoutItsEndThenClosed",
     {{"", 220},
      {Line("PAGE 1234567"), 250},
      {Line("DATA"), 354},
      {Line("never finished"), kNoReply}},
     false,
     {}},
    {"CommandsOutOfOrder",
     {{"", 220},
      {Line("SEND"), 503},
      {Line("MESS first"), 250},
      {Line("MESS second"), 503},
      {Line("DATA"), 503},
      {Line("RESE"), 250},
      {Line("SEND"), 503},
      {Line("PAGE 1234567"), 250},
      {Line("MESS after the reset"), 250},
      {Line("SEND"), 250},
      {Line("QUIT"), 221}},
     true,
     {"after the reset"}},
    {"SendWithoutPager",
     {{"", 220}, {Line("MESS nobody to page"), 250}, {Line("SEND"), 503}},
     false,
     {}},
    {"UnknownCommandsAndBadArguments",
     {{"", 220},
      {Line("XYZZY"), 500},
      {Line("PING 1234567"), 500},
      {Line("2WAY"), 250},
      {Line("PAGE 7"), 550},
      {Line("PAGE 2097152"), 550},
      {Line("PAGE 12ab"), 550},
      {Line("HOLD 991399999999"), 550},
      {Line("HELP"), kHelpCode},
      {Line("page 1234567"), 250},
      {Line("mEsSaGe any case will do"), 250},
      {Line("send"), 960}},
     false,
     {"any case will do"}},
};

void PrintTo(const HostileCase& session, std::ostream* out) {
  *out << session.name;
}

// Runs the exchanges; success when every reply had its code.
testing::AssertionResult RunExchanges(int port, const HostileCase& session) {
  SnppSocket client(port);
  if (!client.Connected()) return testing::AssertionFailure() << "no connection";
  for (const Exchange& exchange : session.exchanges) {
    const bool sent = client.Send(exchange.send);
    if (exchange.code == kNoReply) continue;
    if (exchange.code == kEnded) {
      if (!client.Closed()) return testing::AssertionFailure() << "the connection stayed open";
      continue;
    }
    SnppReply reply = client.ReadReply();
    while (exchange.code == kHelpCode && reply.code == kHelpCode) reply = client.ReadReply();
    const int wanted = exchange.code == kHelpCode ? 250 : exchange.code;
    if (reply.code != wanted || (!sent && wanted != 421)) {
      return testing::AssertionFailure() << Printable(exchange.send) << " got \"" << reply.text
                                         << "\", not " << wanted << (sent ? "" : " (send failed)");
    }
  }
  if (session.closedAtEnd && !client.Closed()) {
    return testing::AssertionFailure() << "the daemon kept the connection open";
  }
  return testing::AssertionSuccess();
}

class HostileSession : public GatewayTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileSession, GetsItsCodesWhileAGoodClientIsServed) {
  const HostileCase& session = GetParam();
  const Memory before = MemoryOf(daemonPid());
  testing::AssertionResult hostile = testing::AssertionFailure();
  std::thread attacker([&] { hostile = RunExchanges(port(), session); });
  const std::string good = "served beside " + session.name;
  EXPECT_TRUE(SendPage(port(), 654321, good));
  attacker.join();
  EXPECT_TRUE(hostile);

  ASSERT_TRUE(WaitForFrames(1 + session.framesOfCase.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for a stray frame
  const std::vector<ReceivedFrame> frames = Frames();
  EXPECT_EQ(frames.size(), 1 + session.framesOfCase.size()) << e2e::Hex(Received());
  EXPECT_EQ(CountText(frames, good), 1U);
  for (const std::string& text : session.framesOfCase) {
    EXPECT_EQ(CountText(frames, text), 1U) << Printable(text) << " in " << e2e::Hex(Received());
  }
  for (const ReceivedFrame& frame : frames) {
    EXPECT_TRUE(frame.address == 1234567 || frame.address == 654321) << e2e::Hex(frame.text);
  }
  EXPECT_TRUE(MemoryBounded(daemonPid())) << "; resident before " << before.residentKiB << " KiB";
  RecordProperty("resident_kib_before", std::to_string(before.residentKiB));
  RecordProperty("resident_kib_after", std::to_string(MemoryOf(daemonPid()).residentKiB));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileSession, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

using HostileClient = GatewayTest;

// 200 connections at once beside one well-behaved client that is already connected: 63 more
// get the greeting, the 137 after them get 421 and are closed; the well-behaved client's page
// still goes through, and once the crowd has gone a new connection is served again.
TEST_F(HostileClient, TwoHundredConnectionsAtOnce) {
  SnppSocket good(port());
  ASSERT_EQ(good.ReadReply().code, 220);
  std::vector<std::unique_ptr<SnppSocket>> crowd;
  crowd.reserve(200);
  for (int i = 0; i < 200; ++i) crowd.push_back(std::make_unique<SnppSocket>(port()));
  int greeted = 0;
  int refused = 0;
  for (auto& client : crowd) {
    ASSERT_TRUE(client->Connected());
    const SnppReply reply = client->ReadReply();
    greeted += reply.code == 220 ? 1 : 0;
    if (reply.code == 421) refused += client->Closed() ? 1 : 0;
  }
  EXPECT_EQ(greeted, 63);
  EXPECT_EQ(refused, 137);
  EXPECT_EQ(good.Command("PAGE 1234567").code, 250);
  EXPECT_EQ(good.Command("MESS beside a crowd").code, 250);
  EXPECT_EQ(good.Command("SEND").code, 250);
  EXPECT_TRUE(WaitForFrames(1));
  EXPECT_TRUE(MemoryBounded(daemonPid()));
  crowd.clear();
  good.Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(SendPage(port(), 1234567, "after the crowd"));
}

// A client that sends one byte a second and never ends its line: it gets no more time than one
// that says nothing (421 at the 60 s bound for a command), and meanwhile a well-behaved client is
// served at once.
TEST_F(HostileClient, OneByteASecondClient) {
  using std::chrono::seconds;
  SnppSocket slow(port());
  ASSERT_EQ(slow.ReadReply().code, 220);
  const auto connected = std::chrono::steady_clock::now();
  const std::string slowBytes = "MESS " + std::string(100, 'x');
  ASSERT_TRUE(slow.Send(slowBytes.substr(0, 1)));
  bool served = false;
  SnppReply reply;
  for (int second = 0; second < 80; ++second) {
    reply = slow.ReadReply(seconds(1));
    if (reply.code != -1 || reply.closed) break;
    if (second == 2) served = SendPage(port(), 654321, "served beside a slow client");
    if (!slow.Send(slowBytes.substr(second + 1, 1))) break;
  }
  const auto cut =
      std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() - connected).count();
  EXPECT_TRUE(served);
  EXPECT_EQ(reply.code, 421) << reply.text;
  EXPECT_TRUE(slow.Closed());
  EXPECT_GE(cut, 55) << "seconds until the slow client was cut";
  EXPECT_LE(cut, 75) << "seconds until the slow client was cut";
  EXPECT_TRUE(WaitForFrames(1));
  EXPECT_TRUE(MemoryBounded(daemonPid()));
}

}  // namespace
}  // namespace gateway_e2e
