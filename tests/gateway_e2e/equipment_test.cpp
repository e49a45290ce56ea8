// The site's equipment pages through kestranid: kestrani-panel plays a fire panel or a TAP sender
// on a pseudo-terminal (or TCP) and kestranid's ESPA and TAP inputs take its calls to the
// simulator. A call is answered only once its pages are committed; the frames are byte-exact; a
// reset cancels what still waits; a status request is answered from the queue; the line comes
// back by itself; a kill -9 of the daemon loses no call that was answered; noise between blocks
// loses none; an alarm call goes on air before a backlog.
#include <chrono>
#include <cstdint>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/gateway_e2e/gateway_fixture.h"
#include "tests/gateway_e2e/http_socket.h"

namespace gateway_e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kPanelProgram = KESTRANI_PANEL;
// "secret", hashed with SHA-256 (openssl passwd -5 -salt abcdefgh secret).
const std::string kHash = "$5$abcdefgh$gruCpC7VkOTspMQTTSAR8mtlO9Upms.fwqE5y16JVM.";

const std::string kRecipients = R"(
[pagers.chief]
address = 1234567
[groups.fire-brigade]
members = ["chief", 1234568]
)";

// A run of kestrani-panel, its output (standard output and error) in a file of its own.
class PanelRun {
 public:
  PanelRun(const std::vector<std::string>& args, std::string outputPath)
      : outputPath_(std::move(outputPath)), child_(SpawnLogged(kPanelProgram, args, outputPath_)) {}

  // For --pty: once it has made its pseudo-terminal.
  testing::AssertionResult Ready() {
    if (WaitForLine(outputPath_, "KESTRANI_PANEL=", child_, e2e::kDeadline)) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the panel made no pseudo-terminal: " << Output();
  }
  // Its exit status once it ended within the time; -1 when it did not.
  int Finish(e2e::Duration timeout = e2e::Duration{60000}) {
    if (!child_.waitExit(timeout)) {
      child_.stop();
      return -1;
    }
    return child_.status();
  }
  bool Said(const std::string& line) const {
    return ("\n" + Output()).find("\n" + line + "\n") != std::string::npos;
  }
  std::string Output() const { return e2e::ReadFileBytes(outputPath_); }
  void Stop() { child_.stop(); }
  bool Running() { return !child_.ended(); }

 private:
  std::string outputPath_;
  e2e::ChildProcess child_;
};

class EquipmentTest : public GatewayTest {
 protected:
  std::unique_ptr<PanelRun> Panel(const std::vector<std::string>& args) {
    auto run = std::make_unique<PanelRun>(
        args, dir_.file("panel-" + std::to_string(++panelRuns_) + ".log"));
    return run;
  }
  // A panel on the pseudo-terminal the daemon's input uses, ready.
  std::unique_ptr<PanelRun> PanelOnLine(std::vector<std::string> args) {
    std::vector<std::string> all = {"--pty", panelLink_};
    all.insert(all.end(), args.begin(), args.end());
    auto run = Panel(all);
    EXPECT_TRUE(run->Ready());
    return run;
  }
  void StartWithEspa(const std::string& role) {
    RestartWithConfig(kRecipients + "[[espa]]\nname = \"fire-panel\"\ndevice = \"" + panelLink_ +
                      "\"\nrole = \"" + role + "\"\n");
  }
  std::string Metrics() {
    return Exchange(httpPort(), HttpRequest("GET", "/metrics", "", {})).body;
  }
  // The TAP listener's port, from the daemon's log.
  int TapPort() {
    const std::string log = daemon_->log();
    std::smatch match;
    if (!std::regex_search(log, match,
                           std::regex(R"(listening for TAP on 127\.0\.0\.1:([0-9]+))"))) {
      return -1;
    }
    return std::stoi(match[1]);
  }

  std::string panelLink_ = dir_.file("panel");
  int panelRuns_ = 0;
};

std::vector<ReceivedFrame> Sorted(std::vector<ReceivedFrame> frames) {
  std::sort(frames.begin(), frames.end(), [](const ReceivedFrame& a, const ReceivedFrame& b) {
    return a.address != b.address ? a.address < b.address : a.text < b.text;
  });
  return frames;
}

void ExpectFrames(const std::vector<ReceivedFrame>& got,
                  const std::vector<std::pair<std::int32_t, std::string>>& expected) {
  std::vector<ReceivedFrame> want;
  want.reserve(expected.size());
  for (const auto& [address, text] : expected) want.push_back({address, text});
  const auto sorted = Sorted(got);
  const auto sortedWant = Sorted(want);
  ASSERT_EQ(sorted.size(), sortedWant.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_EQ(sorted[i].address, sortedWant[i].address);
    EXPECT_EQ(sorted[i].text, sortedWant[i].text);
  }
}

TEST_F(EquipmentTest, AFirePanelPollingUsPagesAGroupAndAsksForTheStatus) {
  StartWithEspa("slave");
  auto panel = PanelOnLine(
      {"--espa", "master", "call fire-brigade p=1 beep=3 tx=2 -- FIRE ZONE 3 \xc3\xa9tage"});
  ASSERT_EQ(panel->Finish(), 0) << panel->Output();
  EXPECT_TRUE(panel->Said("ACK 1")) << panel->Output();
  ASSERT_TRUE(WaitUntilAllConfirmed(2));
  // Latin-1 on the ESPA line, Windows-1252 on air: the same byte.
  ExpectFrames(Frames(), {{1234567, "FIRE ZONE 3 \xe9tage"}, {1234568, "FIRE ZONE 3 \xe9tage"}});

  std::string listing;
  QueueListing(false, &listing);
  EXPECT_NE(listing.find("espa fire-panel"), std::string::npos) << listing;
  EXPECT_NE(listing.find("alarm"), std::string::npos) << listing;
  EXPECT_NE(listing.find("beep 3, transmissions 2"), std::string::npos) << listing;

  // A new run of the panel is a new pseudo-terminal behind the link: the line comes back.
  auto asking = PanelOnLine({"--espa", "master", "status fire-brigade", "status 7654321"});
  ASSERT_EQ(asking->Finish(), 0) << asking->Output();
  EXPECT_TRUE(asking->Said("STATUS fire-brigade call=3 system=-")) << asking->Output();
  EXPECT_TRUE(asking->Said("STATUS 7654321 call=- system=-")) << asking->Output();

  const std::string metrics = Metrics();
  EXPECT_NE(
      metrics.find(
          "kestranid_input_blocks_accepted_total{input=\"fire-panel\",protocol=\"espa\"} 3\n"),
      std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("kestranid_pages_accepted_total{source=\"espa\"} 2\n"), std::string::npos)
      << metrics;
  const std::string logs = DaemonLogs();
  EXPECT_NE(logs.find("espa fire-panel: link up"), std::string::npos) << logs;
  // The first panel's end was the line's; the second's line was opened by itself.
  const std::string opened = "espa fire-panel: line " + panelLink_ + " open (9600 8N1)";
  const std::size_t first = logs.find(opened);
  const std::size_t gone = logs.find("espa fire-panel: line " + panelLink_ + " gone", first);
  EXPECT_NE(gone, std::string::npos) << logs;
  EXPECT_NE(logs.find(opened, gone), std::string::npos) << logs;
}

TEST_F(EquipmentTest, AsTheMasterWePollThePanelAndTakeItsCalls) {
  StartWithEspa("master");
  auto panel = PanelOnLine({"--espa", "slave", "call 1234568 p=2 -- NURSE CALL ROOM 12",
                            "call 4 -- OUT OF RANGE", "call nobody -- UNKNOWN"});
  EXPECT_EQ(panel->Finish(), 1) << panel->Output();
  EXPECT_TRUE(panel->Said("ACK 1")) << panel->Output();
  EXPECT_FALSE(panel->Said("ACK 2")) << panel->Output();
  EXPECT_FALSE(panel->Said("ACK 3")) << panel->Output();
  ASSERT_TRUE(WaitUntilAllConfirmed(1));
  ExpectFrames(Frames(), {{1234568, "NURSE CALL ROOM 12"}});
  const std::string logs = DaemonLogs();
  EXPECT_NE(logs.find("espa fire-panel: call nobody refused: unknown call address"),
            std::string::npos)
      << logs;
}

TEST_F(EquipmentTest, AResetCancelsTheCallsPagesThatStillWait) {
  StartWithEspa("slave");
  StopSimulator();
  // A page of its own first: the sender finds the transmitter gone at its attempt, and takes no
  // page from then on, so the calls below wait in the queue (a page the sender holds while its
  // frame fails is not waiting, and a reset in that moment would not find it).
  ASSERT_TRUE(SendPage(port(), 1234569, "PORT PROBE"));
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Metrics().find("\nkestranid_transmitter_port_open 0\n") == std::string::npos &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto panel = PanelOnLine({"--espa", "master", "call chief -- SMOKE ROOM 12", "reset chief",
                            "call 1234568 -- KEEP THIS"});
  ASSERT_EQ(panel->Finish(), 0) << panel->Output();
  auto asking = PanelOnLine({"--espa", "master", "status 1234568", "status chief"});
  ASSERT_EQ(asking->Finish(), 0) << asking->Output();
  EXPECT_TRUE(asking->Said("STATUS 1234568 call=2 system=1")) << asking->Output();
  EXPECT_TRUE(asking->Said("STATUS chief call=- system=1")) << asking->Output();
  std::string listing;
  const std::vector<QueueRow> rows = QueueListing(false, &listing);
  ASSERT_EQ(rows.size(), 3u) << listing;
  EXPECT_EQ(rows[0].state, "queued") << listing;
  EXPECT_EQ(rows[1].state, "cancelled") << listing;
  EXPECT_EQ(rows[2].state, "queued") << listing;
  StartSimulator();
  // The sender tries the port again after pauses that double up to 30 s.
  ASSERT_TRUE(WaitForFrames(2, std::chrono::seconds(45)));
  // The cancelled page was older than the other call: had it gone, it would have gone second.
  const std::vector<ReceivedFrame> frames = Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].text, "PORT PROBE");
  EXPECT_EQ(frames[1].address, 1234568);
  EXPECT_EQ(frames[1].text, "KEEP THIS");
  EXPECT_EQ(QueueListing()[1].state, "cancelled");
}

TEST_F(EquipmentTest, TapOnASevenBitLineTakesMultiBlockMessagesAndRefusesUnknownPagers) {
  RestartWithConfig(kRecipients + "[[tap]]\nname = \"alarm-system\"\ndevice = \"" + panelLink_ +
                    "\"\n");
  auto panel = PanelOnLine({"--tap", "--line", "9600 7E1", "--block-bytes", "10", "--bad-checksum",
                            "1", "page chief -- TWO BLOCKS OF TEXT, MORE", "page nobody -- LOST",
                            "page 1234568 -- THIRD"});
  EXPECT_EQ(panel->Finish(), 1) << panel->Output();
  EXPECT_TRUE(panel->Said("LOGON ok")) << panel->Output();
  EXPECT_TRUE(panel->Said("ACK 1")) << panel->Output();
  EXPECT_TRUE(panel->Said("REFUSED 2 511")) << panel->Output();
  EXPECT_TRUE(panel->Said("ACK 3")) << panel->Output();
  ASSERT_TRUE(WaitUntilAllConfirmed(2));
  ExpectFrames(Frames(), {{1234567, "TWO BLOCKS OF TEXT, MORE"}, {1234568, "THIRD"}});
  const std::string metrics = Metrics();
  EXPECT_NE(
      metrics.find(
          "kestranid_input_checksum_errors_total{input=\"alarm-system\",protocol=\"tap\"} 1\n"),
      std::string::npos)
      << metrics;
  EXPECT_NE(
      metrics.find(
          "kestranid_input_blocks_refused_total{input=\"alarm-system\",protocol=\"tap\"} 1\n"),
      std::string::npos)
      << metrics;
}

TEST_F(EquipmentTest, TapOverTcpWantsThePassword) {
  RestartWithConfig(kRecipients +
                    "[[tap]]\nname = \"exchange\"\nlisten = \"127.0.0.1:0\"\npassword_hash = \"" +
                    kHash + "\"\n");
  const int tapPort = TapPort();
  ASSERT_GT(tapPort, 0) << daemon_->log();
  const std::string address = "127.0.0.1:" + std::to_string(tapPort);
  auto wrong =
      Panel({"--tap", "--connect", address, "--password", "guess", "page chief -- NOT THIS"});
  EXPECT_EQ(wrong->Finish(), 1) << wrong->Output();
  EXPECT_TRUE(wrong->Said("LOGON refused")) << wrong->Output();
  auto right =
      Panel({"--tap", "--connect", address, "--password", "secret", "page chief -- OVER TCP"});
  EXPECT_EQ(right->Finish(), 0) << right->Output();
  ASSERT_TRUE(WaitUntilAllConfirmed(1));
  ExpectFrames(Frames(), {{1234567, "OVER TCP"}});
}

TEST_F(EquipmentTest, NoiseBetweenBlocksLosesNoCall) {
  StartWithEspa("slave");
  std::mt19937 random(4711);
  std::vector<std::string> calls;
  for (int i = 1; i <= 6; ++i) {
    calls.push_back("call 1234567 p=2 -- NOISY " + std::to_string(i));
    std::string noise;
    for (int b = 0; b < 24; ++b) {
      static const char kHex[] = "0123456789abcdef";
      const unsigned byte = random() & 0xff;
      noise += kHex[byte >> 4];
      noise += kHex[byte & 15];
    }
    calls.push_back("raw " + noise);
  }
  std::vector<std::string> args = {"--espa", "master"};
  args.insert(args.end(), calls.begin(), calls.end());
  auto panel = PanelOnLine(args);
  panel->Finish();
  for (int i = 1; i <= 6; ++i) {
    EXPECT_TRUE(panel->Said("ACK " + std::to_string(2 * i - 1))) << panel->Output();
  }
  ASSERT_TRUE(WaitUntilAllConfirmed(6));
  std::set<std::string> texts;
  for (const ReceivedFrame& frame : Frames()) texts.insert(frame.text);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(texts.count("NOISY " + std::to_string(i)), 1u);
}

TEST_F(EquipmentTest, EveryCallAnsweredBeforeAKillIsPaged) {
  StartWithEspa("slave");
  // 200 calls in five runs of the panel (a new pseudo-terminal each: the line goes and comes
  // back too); in each run the daemon is killed at a random moment once it has queued calls. The
  // call it left unanswered the panel repeats to the next run of the daemon.
  constexpr int kRuns = 5;
  constexpr int kCallsPerRun = 40;
  std::mt19937 random(1984);
  std::vector<int> answered;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> args = {"--espa", "master"};
    for (int i = 1; i <= kCallsPerRun; ++i) {
      args.push_back("call 1234567 p=2 -- CALL " + std::to_string(run * kCallsPerRun + i));
    }
    auto panel = PanelOnLine(args);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (daemon_->log().find(": pages ") == std::string::npos && panel->Running() &&
           Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    EXPECT_TRUE(panel->Running()) << "run " << run << ": the calls were done before the kill";
    KillDaemon();
    StartDaemon();
    panel->Finish(e2e::Duration{120000});
    for (int i = 1; i <= kCallsPerRun; ++i) {
      if (panel->Said("ACK " + std::to_string(i))) answered.push_back(run * kCallsPerRun + i);
    }
  }
  RecordProperty("answered", static_cast<int>(answered.size()));
  EXPECT_GT(answered.size(), static_cast<std::size_t>(kRuns * kCallsPerRun / 2));
  ASSERT_TRUE(WaitUntilAllConfirmed(answered.size(), e2e::Duration{120000}));
  std::set<std::string> texts;
  for (const ReceivedFrame& frame : Frames()) texts.insert(frame.text);
  for (const int i : answered) {
    EXPECT_EQ(texts.count("CALL " + std::to_string(i)), 1u)
        << "call " << i << " was answered and never paged";
  }
}

TEST_F(EquipmentTest, AnAlarmCallGoesOnAirBeforeTheBacklog) {
  StopSimulator();
  StartSimulator({"--airtime", "1200"});
  StartWithEspa("slave");
  for (int first = 0; first < 64; first += 32) {
    std::string addresses;
    for (int i = first; i < first + 32; ++i)
      addresses += (addresses.empty() ? "" : ", ") + std::to_string(100000 + i);
    const HttpReply reply =
        Exchange(httpPort(), HttpRequest("POST", "/v1/pages",
                                         R"({"addresses": [)" + addresses +
                                             R"(], "message": "switch 17 port 12 link down   "})"));
    ASSERT_EQ(reply.status, 202) << reply.body;
  }
  ASSERT_TRUE(WaitForFrames(2, e2e::Duration{30000}));
  auto panel =
      PanelOnLine({"--espa", "master", "--linger", "0", "call 1999999 p=1 -- FIRE ALARM HALL 2"});
  std::size_t before = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!panel->Said("ACK 1") && Clock::now() < deadline) {
    before = Frames().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(panel->Said("ACK 1")) << panel->Output();
  int position = -1;
  while (position < 0 && Clock::now() < deadline + std::chrono::seconds(30)) {
    const std::vector<ReceivedFrame> frames = Frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].address == 1999999) position = static_cast<int>(i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(position, 0);
  // One frame may have been on air when the call was answered; the alarm is the next.
  EXPECT_LE(static_cast<std::size_t>(position), before + 1);
  EXPECT_LT(Frames().size(), 60u) << "the backlog was gone before the alarm: nothing was shown";
  panel->Finish();
}

}  // namespace
}  // namespace gateway_e2e
