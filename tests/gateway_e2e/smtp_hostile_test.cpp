// Hostile and broken SMTP sessions over raw sockets: each gets its replies, a well-behaved
// client's mail is paged at the same time, every refusal is counted in /metrics, no message text
// reaches the log and the daemon's memory stays bounded.
#include <thread>

#include "tests/gateway_e2e/gateway_fixture.h"
#include "tests/gateway_e2e/http_socket.h"
#include "tests/gateway_e2e/smtp_socket.h"
#include "tests/support/printable.h"

namespace gateway_e2e {
namespace {

using std::chrono::seconds;

// The sanitizers' shadow memory is no part of the daemon's own: the bound holds without them.
constexpr long kMostPeakKiB = KESTRANI_SANITIZED ? 1024 * 1024 : 32 * 1024;
const std::string kNoReply;              // sent without waiting for a reply
const std::string kEnded = "(the end)";  // no reply wanted: the connection must end
constexpr std::int32_t kGoodPager = 654321;
constexpr std::int32_t kPager = 1234567;

// What a session may add to the daemon's peak, its first mail read included: less than the
// 4 MiB message of the largest case would take if it were kept (without the sanitizers).
constexpr long kMostGrowthKiB = 4L * 1024;

// Success when the daemon's peak resident memory is known and within the bound, and (before
// given) grew by less than kMostGrowthKiB since.
testing::AssertionResult MemoryBounded(pid_t pid, const Memory& before = {}) {
  const Memory now = MemoryOf(pid);
  const bool grewLittle =
      KESTRANI_SANITIZED || before.peakKiB <= 0 || now.peakKiB - before.peakKiB < kMostGrowthKiB;
  if (now.peakKiB > 0 && now.peakKiB <= kMostPeakKiB && grewLittle) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "peak resident memory " << now.peakKiB << " KiB (now " << now.residentKiB
         << " KiB, peak before " << before.peakKiB << " KiB), bound " << kMostPeakKiB
         << " KiB, growth under " << kMostGrowthKiB << " KiB";
}

std::string Line(const std::string& text) {
  return text + "\r\n";
}

// A mail with only a subject: it is paged as the subject alone.
std::string MailWithSubject(const std::string& subject) {
  return Line("Subject: " + subject) + Line("");
}

std::string Lines(std::size_t bytes, std::size_t length) {
  std::string lines;
  lines.reserve(bytes + length + 2);
  while (lines.size() < bytes) lines += Line(std::string(length, 'd'));
  return lines;
}

std::string Refusals(const std::string& reason, int count) {
  return "kestranid_smtp_refusals_total{reason=\"" + reason + "\"} " + std::to_string(count) + "\n";
}

std::string Mails(const std::string& result, int count) {
  return "kestranid_smtp_mails_total{result=\"" + result + "\"} " + std::to_string(count) + "\n";
}

struct Step {
  std::string send;   // the bytes, as they are (CR LF where the case puts it)
  std::string reply;  // how the reply starts ("503 5.5.1"), or one of the two above
};

struct SmtpCase {
  std::string name;
  std::vector<Step> steps;
  bool closedAtEnd;                  // the daemon closed the connection by the end
  std::vector<std::string> onAir;    // texts (Windows-1252) paged to kPager by this session
  std::vector<std::string> metrics;  // lines /metrics shows after it and the good client's mail
};

const Step kGreeting = {"", "220 "};
const Step kEhlo = {Line("EHLO hostile.example"), "250 "};
const Step kMail = {Line("MAIL FROM:<hostile@client.example>"), "250 2.1.0"};
const Step kRcpt = {Line("RCPT TO:<1234567@pager.example>"), "250 2.1.5"};
const Step kData = {Line("DATA"), "354 "};
const Step kQuit = {Line("QUIT"), "221 "};

constexpr char kNulMail[] = "Subject: N\0UL in the subject\r\n\r\nand in the bo\0\0dy\r\n.\r\n";

const SmtpCase kCases[] = {
    {"CommandsOutOfOrder",
     {kGreeting,
      {Line("MAIL FROM:<hostile@client.example>"), "503 5.5.1"},  // before HELO or EHLO
      kEhlo,
      {kRcpt.send, "503 5.5.1"},  // before MAIL
      {kData.send, "503 5.5.1"},
      kMail,
      {kMail.send, "503 5.5.1"},  // MAIL twice
      {kData.send, "554 5.5.1"},  // before RCPT: no valid recipients, as RFC 5321 lets it be
      kRcpt,
      kData,
      {MailWithSubject("paged after the faults") + Line("."), "250 2.0.0"},
      kQuit},
     true,
     {"paged after the faults"},
     {Refusals("command", 5), Mails("accepted", 2)}},
    {"TenthBadCommandCloses",
     {kGreeting,
      kEhlo,
      {Line("XYZZY"), "500 5.5.1"},
      {kRcpt.send, "503 5.5.1"},
      {Line("MAIL TO:<hostile@client.example>"), "501 5.5.4"},
      {Line("NOOP"), "250 "},  // a good command between counts for nothing
      {Line("XYZZY"), "500 5.5.1"},
      {kData.send, "503 5.5.1"},
      {Line("HELO"), "501 5.5.4"},
      {Line("XYZZY"), "500 5.5.1"},
      {Line("XYZZY"), "500 5.5.1"},
      {Line("XYZZY"), "500 5.5.1"},
      {Line("XYZZY"), "421 4.7.0"},  // the tenth
      {kMail.send + kRcpt.send + kData.send + MailWithSubject("never paged") + Line("."), kEnded}},
     true,
     {},
     {Refusals("command", 10), Mails("accepted", 1)}},
    {"CommandLinesOverTheLimit",
     {kGreeting,
      kEhlo,
      {Line("NOOP " + std::string(507, 'x')), "250 "},  // 512 bytes: the longest taken
      {Line("NOOP " + std::string(508, 'x')), "500 5.5.2"},
      {Line("MAIL FROM:<" + std::string(5000, 'a') + "@client.example>"), "500 5.5.2"},
      kMail,
      kRcpt,
      kData,
      {MailWithSubject("paged after long lines") + Line("."), "250 2.0.0"},
      kQuit},
     true,
     {"paged after long lines"},
     {Refusals("line", 2), Refusals("command", 0), Mails("accepted", 2)}},
    {"NulBytesInTheMessage",
     {kGreeting,
      kEhlo,
      kMail,
      kRcpt,
      kData,
      {std::string(kNulMail, sizeof kNulMail - 1), "250 2.0.0"},
      kQuit},
     true,
     {"NUL in the subject - and in the body"},
     {Mails("accepted", 2)}},
    {"TextLineOverTheLimit",
     {kGreeting,
      kEhlo,
      kMail,
      kRcpt,
      kData,
      {MailWithSubject("never paged") + Line(std::string(1001, 't')) + Line("."), "500 5.5.2"},
      kMail,  // the session goes on
      kQuit},
     true,
     {},
     {Refusals("line", 1), Mails("accepted", 1)}},
    {"FourMebibytesOfLinesInData",
     {kGreeting,
      kEhlo,
      kMail,
      kRcpt,
      kData,
      {MailWithSubject("never paged") + Lines(std::size_t{4} << 20, 998) + Line("."), "552 5.3.4"},
      kQuit},
     true,
     {},
     {Refusals("size", 1), Mails("accepted", 1)}},
    {"DataNotEndedThenGone",
     {kGreeting,
      kEhlo,
      kMail,
      kRcpt,
      kData,
      {MailWithSubject("never paged") + Line("and never ended"), kNoReply}},
     false,
     {},
     {Mails("accepted", 1)}},
};

void PrintTo(const SmtpCase& session, std::ostream* out) {
  *out << session.name;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// Runs the steps; success when every reply started as it should.
testing::AssertionResult RunSteps(int port, const SmtpCase& session) {
  SmtpSocket client(port);
  if (!client.Connected()) return testing::AssertionFailure() << "no connection";
  for (const Step& step : session.steps) {
    const bool sent = client.Send(step.send);
    if (step.reply == kNoReply) continue;
    if (step.reply == kEnded) {
      if (!client.Closed()) return testing::AssertionFailure() << "the connection stayed open";
      continue;
    }
    const SmtpReply reply = client.ReadReply();
    if (!StartsWith(reply.last, step.reply) || !sent) {
      return testing::AssertionFailure()
             << Printable(step.send.substr(0, 60)) << " got " << Printable(reply.text) << ", not "
             << step.reply << (sent ? "" : " (send failed)");
    }
  }
  if (session.closedAtEnd && !client.Closed()) {
    return testing::AssertionFailure() << "the daemon kept the connection open";
  }
  return testing::AssertionSuccess();
}

class SmtpHostileTest : public GatewayTest {
 protected:
  std::string MetricsText() {
    return Exchange(httpPort(), HttpRequest("GET", "/metrics", "", {})).body;
  }

  // Sends the well-behaved client's mail; its text is kept out of the log.
  testing::AssertionResult SendGoodMail(const std::string& text, const std::string& from = "") {
    KeepSecret(text);
    return SendMail(smtpPort(), std::to_string(kGoodPager) + "@pager.example",
                    MailWithSubject(text), from);
  }

  // Success when the simulator got exactly these frames, each once, byte for byte.
  testing::AssertionResult PagedExactly(const std::vector<std::string>& frames) {
    testing::AssertionResult waited = WaitForFrames(frames.size());
    if (!waited) return waited;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for a stray frame
    std::string expected;
    for (const std::string& frame : frames) expected += frame;
    const std::string received = Received();
    // The order between the two clients is not fixed: each frame once, and nothing else.
    bool each = received.size() == expected.size();
    for (const std::string& frame : frames) {
      const std::size_t at = received.find(frame);
      each = each && at != std::string::npos && received.find(frame, at + 1) == std::string::npos;
    }
    if (each) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "received " << e2e::Hex(received) << ", wanted "
                                       << e2e::Hex(expected) << " in any order";
  }

  testing::AssertionResult MetricsShow(const std::vector<std::string>& lines) {
    const std::string text = MetricsText();
    for (const std::string& line : lines) {
      if (text.find(line) == std::string::npos) {
        return testing::AssertionFailure() << "no " << line << " in\n" << text;
      }
    }
    return testing::AssertionSuccess();
  }
};

class SmtpHostileSession : public SmtpHostileTest, public testing::WithParamInterface<SmtpCase> {};

TEST_P(SmtpHostileSession, GetsItsRepliesWhileAGoodClientIsServed) {
  const SmtpCase& session = GetParam();
  for (const std::string& text : session.onAir) KeepSecret(text);
  KeepSecret("never paged");
  KeepSecret("paged after");
  const Memory before = MemoryOf(daemonPid());
  testing::AssertionResult hostile = testing::AssertionFailure();
  std::thread attacker([&] { hostile = RunSteps(smtpPort(), session); });
  const std::string good = "served beside " + session.name;
  EXPECT_TRUE(SendGoodMail(good));
  attacker.join();
  EXPECT_TRUE(hostile);

  std::vector<std::string> frames = {PageFrame(kGoodPager, good)};
  for (const std::string& text : session.onAir) frames.push_back(PageFrame(kPager, text));
  EXPECT_TRUE(PagedExactly(frames));
  EXPECT_TRUE(MetricsShow(session.metrics));
  EXPECT_TRUE(MemoryBounded(daemonPid(), before));
  RecordProperty("resident_kib_before", std::to_string(before.residentKiB));
  RecordProperty("resident_kib_after", std::to_string(MemoryOf(daemonPid()).residentKiB));
}

INSTANTIATE_TEST_SUITE_P(Table, SmtpHostileSession, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

using SmtpHostileClient = SmtpHostileTest;

// 200 connections at once beside one well-behaved client that is already connected: 63 more
// get the greeting, the 137 after them get 421 and are closed, each counted; the well-behaved
// client's mail is still paged, and once the crowd has gone a new connection is served again.
TEST_F(SmtpHostileClient, TwoHundredConnectionsAtOnce) {
  SmtpSocket good(smtpPort());
  ASSERT_EQ(good.ReadReply().code, 220);
  std::vector<std::unique_ptr<SmtpSocket>> crowd;
  crowd.reserve(200);
  for (int i = 0; i < 200; ++i) crowd.push_back(std::make_unique<SmtpSocket>(smtpPort()));
  int greeted = 0;
  int refused = 0;
  for (auto& client : crowd) {
    ASSERT_TRUE(client->Connected());
    const SmtpReply reply = client->ReadReply();
    greeted += reply.code == 220 ? 1 : 0;
    if (StartsWith(reply.last, "421 4.7.0")) refused += client->Closed() ? 1 : 0;
  }
  EXPECT_EQ(greeted, 63);
  EXPECT_EQ(refused, 137);
  KeepSecret("paged beside a crowd");
  for (const Step& step :
       {kEhlo, kMail, kRcpt, kData,
        Step{MailWithSubject("paged beside a crowd") + Line("."), "250 2.0.0"}}) {
    EXPECT_TRUE(good.Send(step.send));
    EXPECT_TRUE(StartsWith(good.ReadReply().last, step.reply)) << Printable(step.send);
  }
  EXPECT_TRUE(MetricsShow({Refusals("connections", 137)}));
  EXPECT_TRUE(MemoryBounded(daemonPid()));
  crowd.clear();
  good.Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(SendGoodMail("paged after the crowd"));
  EXPECT_TRUE(PagedExactly(
      {PageFrame(kPager, "paged beside a crowd"), PageFrame(kGoodPager, "paged after the crowd")}));
}

// A client that sends one byte a second and never ends its line: it gets no more time than one
// that says nothing (421 at the 60 s bound for a line), and meanwhile a well-behaved client is
// served at once.
TEST_F(SmtpHostileClient, OneByteASecondClient) {
  SmtpSocket slow(smtpPort());
  ASSERT_EQ(slow.ReadReply().code, 220);
  const auto connected = std::chrono::steady_clock::now();
  const std::string slowBytes = "MAIL FROM:<" + std::string(100, 'x');
  ASSERT_TRUE(slow.Send(slowBytes.substr(0, 1)));
  bool served = false;
  SmtpReply reply;
  for (int second = 0; second < 80; ++second) {
    reply = slow.ReadReply(seconds(1));
    if (reply.code != -1 || reply.closed) break;
    if (second == 2) served = SendGoodMail("served beside a slow client");
    if (!slow.Send(slowBytes.substr(second + 1, 1))) break;
  }
  const auto cut =
      std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() - connected).count();
  EXPECT_TRUE(served);
  EXPECT_TRUE(StartsWith(reply.last, "421 4.4.2")) << Printable(reply.text);
  EXPECT_TRUE(slow.Closed());
  EXPECT_GE(cut, 55) << "seconds until the slow client was cut";
  EXPECT_LE(cut, 75) << "seconds until the slow client was cut";
  EXPECT_TRUE(PagedExactly({PageFrame(kGoodPager, "served beside a slow client")}));
  EXPECT_TRUE(MetricsShow({Refusals("timeout", 1)}));
}

// A client that stops in the middle of its message: cut at the idle bound with 421, nothing of
// its message paged, while a well-behaved client is served meanwhile.
TEST_F(SmtpHostileClient, DataNeverEnded) {
  KeepSecret("never paged at all");
  SmtpSocket stalled(smtpPort());
  ASSERT_EQ(stalled.ReadReply().code, 220);
  for (const Step& step : {kEhlo, kMail, kRcpt, kData}) {
    ASSERT_TRUE(stalled.Send(step.send));
    ASSERT_TRUE(StartsWith(stalled.ReadReply().last, step.reply)) << Printable(step.send);
  }
  ASSERT_TRUE(stalled.Send(MailWithSubject("never paged at all") + Lines(3000, 70)));
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(SendGoodMail("served beside a stalled message"));
  const SmtpReply reply = stalled.ReadReply(seconds(90));
  const auto cut =
      std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() - stopped).count();
  EXPECT_TRUE(StartsWith(reply.last, "421 4.4.2")) << Printable(reply.text);
  EXPECT_TRUE(stalled.Closed());
  EXPECT_GE(cut, 55) << "seconds until the stalled client was cut";
  EXPECT_LE(cut, 75) << "seconds until the stalled client was cut";
  EXPECT_TRUE(PagedExactly({PageFrame(kGoodPager, "served beside a stalled message")}));
  EXPECT_TRUE(MetricsShow({Refusals("timeout", 1), Mails("accepted", 1)}));
}

// A client that sends commands and never reads their replies: once the replies fill the buffers
// between them, the daemon's write waits and it reads no more; the client still gets no longer
// than the idle bound before the connection is closed (reset: its bytes are left unread), and
// meanwhile a well-behaved client is served.
TEST_F(SmtpHostileClient, ClientThatNeverReadsItsReplies) {
  SmtpSocket deaf(smtpPort());
  ASSERT_TRUE(deaf.Connected());
  std::string noops;
  for (int i = 0; i < 1000; ++i) noops += Line("NOOP");
  int sends = 0;
  while (sends < 10000 && deaf.SendWithin(noops, seconds(2))) ++sends;
  ASSERT_LT(sends, 10000) << "the daemon read every command";
  const auto full = std::chrono::steady_clock::now();
  EXPECT_TRUE(SendGoodMail("served beside a deaf client"));
  EXPECT_TRUE(deaf.Reset(seconds(90)));
  const auto cut =
      std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() - full).count();
  EXPECT_LE(cut, 75) << "seconds from the full buffers until the deaf client was cut";
  EXPECT_TRUE(PagedExactly({PageFrame(kGoodPager, "served beside a deaf client")}));
  EXPECT_TRUE(MetricsShow({Refusals("timeout", 1)}));
  EXPECT_TRUE(MemoryBounded(daemonPid()));
}

// With smtp_networks narrowed to 127.0.0.2 alone, a client from 127.0.0.3 gets 554 5.7.1 and the
// close, counted; one from 127.0.0.2 is served.
TEST_F(SmtpHostileClient, ClientFromANetworkNotLetIn) {
  RestartWithConfig("smtp_networks = [\"127.0.0.2/32\"]\n");
  SmtpSocket outsider(smtpPort(), "127.0.0.3");
  ASSERT_TRUE(outsider.Connected());
  const SmtpReply refusal = outsider.ReadReply();
  EXPECT_TRUE(StartsWith(refusal.last, "554 5.7.1")) << Printable(refusal.text);
  EXPECT_TRUE(outsider.Closed());
  EXPECT_TRUE(SendGoodMail("served from the network let in", "127.0.0.2"));
  EXPECT_TRUE(PagedExactly({PageFrame(kGoodPager, "served from the network let in")}));
  EXPECT_TRUE(MetricsShow({Refusals("network", 1), Mails("accepted", 1)}));
}

}  // namespace
}  // namespace gateway_e2e
