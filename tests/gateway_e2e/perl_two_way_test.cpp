// A tracked page through kestranid with a two-way client nobody here wrote: Perl's Net::SNPP
// (through snpp_two_way.pl) sends 2WAY, the page and SEND (send_two_way), then asks
// message_status until the page is settled. The SEND must get 960 with the message tag and the
// pass code, the status end 880 with the transmitter's answer, and the frame reach the simulator
// byte for byte; with the transmitter away the status stays 960, and a later session learns of
// the delivery; the level-3 commands the gateway cannot honour get 500 through the client.
//
// Without Net::SNPP the cases skip (scripts/install-deps gateway installs it), or fail when
// KESTRANI_GATEWAY_CLIENTS_REQUIRED is set, as for the other Perl cases.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/piped_run.h"
#include "tests/gateway_e2e/gateway_fixture.h"

namespace gateway_e2e {
namespace {

const std::string kPerl = "/usr/bin/perl";
const std::string kNetSnpp = "/usr/share/perl5/Net/SNPP.pm";
const std::string kTwoWayScript = KESTRANI_SNPP_TWO_WAY_SCRIPT;
constexpr char kDeliveredWithAnswer[] = "Message Delivered, answer 19 4f 4b";
constexpr char kQueued[] = "OK, Message QUEUED for Delivery";

// The exit statuses of snpp_two_way.pl.
constexpr int kDelivered = 0;
constexpr int kStillQueued = 4;

// What snpp_two_way.pl printed: the text after "PREFIX: " of each of its lines.
struct TwoWayRun {
  int status = -1;
  std::string output;
  std::string errors;

  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
  }
};

TwoWayRun RunTwoWay(int port, const std::vector<std::string>& options) {
  std::vector<std::string> args = {kTwoWayScript, std::to_string(port)};
  args.insert(args.end(), options.begin(), options.end());
  e2e::PipedOptions piped;
  piped.timeout = e2e::Duration{60000};
  const e2e::PipedResult run = e2e::RunPiped(kPerl, args, piped);
  return {run.status, run.output, run.errors};
}

// The SEND's 960: "960 <tag> <pass code> <text>".
struct TrackedSend {
  std::string code;
  std::string tag;
  std::string passCode;
  std::string text;
};

TrackedSend TrackedSendOf(const TwoWayRun& run) {
  const std::vector<std::string> sends = run.Lines("SEND: ");
  TrackedSend sent;
  if (sends.size() != 1) return sent;
  std::istringstream words(sends.front());
  words >> sent.code >> sent.tag >> sent.passCode >> std::ws;
  std::getline(words, sent.text);
  return sent;
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<code> <tag> YYMMDDHHMMSS+0000 <text>": a status line of the tag with that code and text.
testing::AssertionResult IsStatus(const std::string& line, const std::string& code,
                                  const std::string& tag, const std::string& text) {
  std::istringstream words(line);
  std::string gotCode;
  std::string gotTag;
  std::string time;
  std::string rest;
  words >> gotCode >> gotTag >> time >> std::ws;
  std::getline(words, rest);
  if (gotCode == code && gotTag == tag && time.size() == 17 && time.substr(12) == "+0000" &&
      AllDigits(time.substr(0, 12)) && rest == text) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "status \"" << line << "\", not " << code << " " << tag
                                     << " YYMMDDHHMMSS+0000 " << text;
}

class PerlTwoWay : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    if (HasFatalFailure()) return;
    RequirePrograms({kPerl});
    if (IsSkipped() || HasFatalFailure()) return;
    if (access(kNetSnpp.c_str(), R_OK) == 0) return;
    if (std::getenv("KESTRANI_GATEWAY_CLIENTS_REQUIRED") != nullptr) {
      FAIL() << "Perl's Net::SNPP is not installed";
    }
    GTEST_SKIP() << "Perl's Net::SNPP is not installed (scripts/install-deps gateway)";
  }

  // Sends the page and checks the SEND's 960; its tag and pass code in *sent.
  void SendTracked(const TwoWayRun& run, TrackedSend* sent) {
    ASSERT_EQ(run.Lines("2WAY: ").size(), 1U) << run.output;
    EXPECT_EQ(run.Lines("2WAY: ").front().substr(0, 4), "250 ") << run.output;
    *sent = TrackedSendOf(run);
    ASSERT_EQ(sent->code, "960") << run.output << run.errors;
    EXPECT_TRUE(AllDigits(sent->tag)) << run.output;
    EXPECT_EQ(sent->passCode.size(), 16U) << run.output;
    EXPECT_TRUE(AllDigits(sent->passCode)) << run.output;
    EXPECT_EQ(sent->text, kQueued);
    KeepSecret(sent->passCode);
  }
};

TEST_F(PerlTwoWay, DeliveredWithTheTransmittersAnswerAndTheFrameByteExact) {
  const std::string text = "tracked by Net::SNPP, bed 12";
  KeepSecret(text);
  const TwoWayRun run = RunTwoWay(port(), {"--pager", "1234567", "--message", text});
  ASSERT_EQ(run.status, kDelivered) << run.output << run.errors;
  TrackedSend sent;
  ASSERT_NO_FATAL_FAILURE(SendTracked(run, &sent));

  const std::vector<std::string> statuses = run.Lines("STATUS: ");
  ASSERT_FALSE(statuses.empty()) << run.output;
  for (std::size_t i = 0; i + 1 < statuses.size(); ++i) {
    EXPECT_TRUE(IsStatus(statuses[i], "960", sent.tag, kQueued));
  }
  EXPECT_TRUE(IsStatus(statuses.back(), "880", sent.tag, kDeliveredWithAnswer));

  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(PageFrame(1234567, text)));
  const std::vector<QueueRow> rows = QueueListing();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(std::to_string(rows.front().id), sent.tag);
  EXPECT_EQ(rows.front().state, "confirmed");
}

TEST_F(PerlTwoWay, StaysQueuedWhileTheTransmitterIsAwayAndALaterSessionLearnsOfTheDelivery) {
  StopSimulator();
  const std::string text = "tracked while the transmitter is away";
  KeepSecret(text);
  const TwoWayRun waiting =
      RunTwoWay(port(), {"--pager", "1234567", "--message", text, "--wait", "3"});
  ASSERT_EQ(waiting.status, kStillQueued) << waiting.output << waiting.errors;
  TrackedSend sent;
  ASSERT_NO_FATAL_FAILURE(SendTracked(waiting, &sent));
  const std::vector<std::string> statuses = waiting.Lines("STATUS: ");
  ASSERT_EQ(statuses.size(), 1U) << "every answer the same 960:\n" << waiting.output;
  EXPECT_TRUE(IsStatus(statuses.front(), "960", sent.tag, kQueued));
  EXPECT_EQ(Received(), "");

  StartSimulator();
  const TwoWayRun later = RunTwoWay(port(), {"--status", sent.tag, sent.passCode, "--wait", "30"});
  ASSERT_EQ(later.status, kDelivered) << later.output << later.errors;
  ASSERT_FALSE(later.Lines("STATUS: ").empty());
  EXPECT_TRUE(IsStatus(later.Lines("STATUS: ").back(), "880", sent.tag, kDeliveredWithAnswer));
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(PageFrame(1234567, text)));
}

TEST_F(PerlTwoWay, LevelThreeCommandsItCannotHonourGet500AndThePageStillGoes) {
  const std::vector<std::string> refused = {"PING 1234567", "ACKR 1",     "NOQU",
                                            "EXPT 2",       "RTYP YESNO", "MCRE 1 Yes"};
  std::vector<std::string> options;
  for (const std::string& command : refused) {
    options.insert(options.end(), {"--command", command});
  }
  options.insert(options.end(), {"--pager", "1234567", "--message", "after the refusals"});
  const TwoWayRun run = RunTwoWay(port(), options);
  ASSERT_EQ(run.status, kDelivered) << run.output << run.errors;
  for (const std::string& command : refused) {
    const std::vector<std::string> answers = run.Lines("COMMAND " + command + ": ");
    ASSERT_EQ(answers.size(), 1U) << command << "\n" << run.output;
    EXPECT_EQ(answers.front(), "500 Command Not Implemented") << command;
  }
  TrackedSend sent;
  ASSERT_NO_FATAL_FAILURE(SendTracked(run, &sent));
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(PageFrame(1234567, "after the refusals")));
}

}  // namespace
}  // namespace gateway_e2e
