// Faults: the daemon killed (SIGKILL) again and again while pages come in and go out, the
// transmitter gone for a while, and the queue's file system full.
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "tests/e2e/piped_run.h"
#include "tests/gateway_e2e/gateway_fixture.h"
#include "tests/gateway_e2e/small_file_system.h"

namespace gateway_e2e {
namespace {

using std::chrono::seconds;

using Faults = GatewayTest;

// How often each page's text went on air, alone or joined with others into one frame.
std::map<std::string, std::size_t> CopiesByText(const std::vector<ReceivedFrame>& frames) {
  std::map<std::string, std::size_t> copies;
  for (const ReceivedFrame& page : PagesOnAir(frames)) ++copies[page.text];
  return copies;
}

std::string IntegrityCheck(const std::string& queuePath) {
  return e2e::RunPiped("/usr/bin/sqlite3", {queuePath, "PRAGMA integrity_check"}).output;
}

// 200 pages, each on a connection of its own; at 10 of them, picked at random, the daemon is
// killed a random few milliseconds after the client starts (before, during or after the SEND's
// commit, and while the sender waits for an answer), then started again on the same queue. Every
// page that got 250 must reach the simulator, and each kill may add at most one copy of a page.
TEST_F(Faults, KilledAtTenRandomMomentsOfTwoHundredPages) {
  constexpr int kPages = 200;
  constexpr int kKills = 10;
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  std::set<int> killAt;
  while (static_cast<int>(killAt.size()) < kKills) {
    killAt.insert(std::uniform_int_distribution<int>(5, kPages - 5)(random));
  }
  std::vector<std::string> acknowledged;
  std::set<std::string> sent;
  for (int i = 0; i < kPages; ++i) {
    const std::string text = "kill run page " + std::to_string(i);
    sent.insert(text);
    KeepSecret(text);
    std::thread killer;
    if (killAt.count(i) != 0) {
      const int delayUs = std::uniform_int_distribution<int>(0, 15000)(random);
      killer = std::thread([this, delayUs] {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        KillDaemon();
      });
    }
    if (SendPage(port(), 1000000 + i, text)) acknowledged.push_back(text);
    if (killer.joinable()) {
      killer.join();
      StartDaemon();
      ASSERT_FALSE(HasFatalFailure()) << "seed " << seed;
    }
  }
  EXPECT_GE(acknowledged.size(), static_cast<std::size_t>(kPages - kKills)) << "seed " << seed;
  ASSERT_TRUE(WaitUntilAllConfirmed(acknowledged.size(), seconds(60))) << "seed " << seed;

  std::map<std::string, std::size_t> copies = CopiesByText(Frames());
  for (const std::string& text : acknowledged) {
    EXPECT_GE(copies[text], 1U) << "acknowledged page lost: " << text << " (seed " << seed << ")";
  }
  std::size_t extra = 0;
  for (const auto& [text, count] : copies) {
    EXPECT_EQ(sent.count(text), 1U) << "a frame no client sent: " << e2e::Hex(text);
    extra += count - 1;
  }
  EXPECT_LE(extra, static_cast<std::size_t>(kKills)) << "seed " << seed;
  RecordProperty("extra_copies", std::to_string(extra));
  StopDaemon();
  EXPECT_EQ(IntegrityCheck(queuePath_), "ok\n");
}

// The transmitter gone for 10 s while pages come in: every page is accepted, none is lost, they
// go out in order once it is back (joined into one frame, as pages waiting for one pager are),
// and the outage costs no attempt.
TEST_F(Faults, SimulatorGoneForTenSeconds) {
  ASSERT_TRUE(SendPage(port(), 1234567, "before the outage"));
  ASSERT_TRUE(WaitUntilAllConfirmed(1));
  StopSimulator();
  const auto gone = std::chrono::steady_clock::now();
  std::vector<std::string> texts;
  for (int i = 0; i < 5; ++i) {
    texts.push_back("during the outage " + std::to_string(i));
    EXPECT_TRUE(SendPage(port(), 1234567, texts.back()));
    std::this_thread::sleep_for(seconds(1));
  }
  std::this_thread::sleep_until(gone + seconds(10));
  EXPECT_EQ(Frames().size(), 1U) << "frames went out while the transmitter was gone";
  StartSimulator();
  ASSERT_TRUE(WaitUntilAllConfirmed(6, seconds(45)));
  const std::vector<ReceivedFrame> pages = PagesOnAir(Frames());
  ASSERT_EQ(pages.size(), 1 + texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(pages[1 + i].text, texts[i]);
  for (const QueueRow& row : QueueListing()) {
    EXPECT_EQ(row.attempts, 1) << "page " << row.id;
  }
}

// A full file system under the queue: SEND gets 554 and the session goes on, the pages accepted
// before are kept and sent, and SEND gets 250 again once there is room.
TEST_F(Faults, QueueOnAFullFileSystem) {
  const SmallFileSystem small(dir_.file("small"), "size=2m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << small.error();
  StopDaemon();
  queuePath_ = dir_.file("small/queue.db");
  StartDaemon();

  SnppSocket client(port());
  ASSERT_EQ(client.ReadReply().code, 220);
  std::vector<std::string> acknowledged;
  // The page's first answer that is not 250, or the SEND's 250.
  const auto page = [&](const std::string& text) {
    for (const std::string& line : {std::string("PAGE 1234567"), "MESS " + text}) {
      const int code = client.Command(line).code;
      if (code != 250) return code;
    }
    const int code = client.Command("SEND").code;
    if (code == 250) acknowledged.push_back(text);
    return code;
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(page("before the disk filled " + std::to_string(i)), 250);
  FillUp(dir_.file("small/filler"));
  int code = 250;
  for (int i = 0; i < 2000 && code == 250; ++i) code = page("while full " + std::to_string(i));
  EXPECT_EQ(code, 554);
  RecordProperty("acknowledged_after_the_fill", std::to_string(acknowledged.size() - 3));
  EXPECT_EQ(client.Command("RESE").code, 250) << "the session did not go on after 554";

  ASSERT_EQ(unlink(dir_.file("small/filler").c_str()), 0);
  EXPECT_EQ(page("after the room came back"), 250);
  ASSERT_TRUE(WaitUntilAllConfirmed(acknowledged.size(), seconds(60)));
  std::map<std::string, std::size_t> copies = CopiesByText(Frames());
  for (const std::string& text : acknowledged) {
    EXPECT_GE(copies[text], 1U) << "acknowledged page lost: " << text;
    EXPECT_LE(copies[text], 2U) << "sent again and again: " << text;
  }
  StopDaemon();
  EXPECT_EQ(IntegrityCheck(queuePath_), "ok\n");
}

}  // namespace
}  // namespace gateway_e2e
