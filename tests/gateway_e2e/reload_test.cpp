// The config read again while the gateway runs: 16 SNPP clients page the group "duty" on
// connections of their own while its members change and a broken file is tried. SIGHUP is what
// `systemctl reload kestranid` sends (the unit's ExecReload).
//
// No SEND is refused and no connection is lost; a page accepted after the reload was logged goes
// to the new members, one answered before the signal to the old ones; the broken file is refused
// (logged, and the metrics say so) and the good config stays; every page reaches the air exactly
// once, joined with others into frames or not.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/gateway_e2e/gateway_fixture.h"
#include "tests/gateway_e2e/http_socket.h"
#include "tests/gateway_e2e/snpp_socket.h"

namespace gateway_e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kClients = 16;
constexpr int kMostPagesEach = 100;
constexpr milliseconds kPause{100};  // between a client's SENDs: some hundreds of pages in all
constexpr std::int32_t kDay = 111111;
constexpr std::int32_t kNight = 222222;

std::string Roster(const std::string& dutyMembers) {
  return "[pagers.day]\naddress = " + std::to_string(kDay) +
         "\n[pagers.night]\naddress = " + std::to_string(kNight) + "\n[groups.duty]\nmembers = [" +
         dutyMembers + "]\n";
}

// One SEND of a client: its text, its page's id, when it was sent and when it was answered.
struct Sent {
  std::string text;
  std::int64_t id = 0;
  Clock::time_point asked;
  Clock::time_point answered;
};

class Reload : public GatewayTest {
 protected:
  void WriteConfig(const std::string& toml) {
    std::ofstream config(configPath_, std::ios::trunc);
    config << toml;
  }

  // Waits until the daemon's log holds the line `count` times; the moment it saw it.
  testing::AssertionResult WaitForLog(const std::string& line, std::size_t count,
                                      Clock::time_point& seen) {
    const auto deadline = Clock::now() + milliseconds(20000);
    do {
      const std::string log = DaemonLogs();
      std::size_t found = 0;
      for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        ++found;
      }
      if (found >= count) {
        seen = Clock::now();
        return testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(milliseconds(10));
    } while (Clock::now() < deadline);
    return testing::AssertionFailure()
           << "the log never showed \"" << line << "\" " << count << " times:\n"
           << DaemonLogs();
  }

  // A client: one connection, SENDs to duty until told to stop (or its most pages are sent);
  // every reply must be 250.
  void Client(int number, const std::atomic<bool>& stop) {
    SnppSocket snpp(port());
    if (!snpp.Connected() || snpp.ReadReply().code != 220) return Failed("cannot connect");
    for (int i = 0; i < kMostPagesEach && !stop; ++i) {
      Sent sent;
      sent.text = "c" + std::to_string(number) + " n" + std::to_string(i);
      sent.asked = Clock::now();
      const bool paged =
          snpp.Command("PAGE duty").code == 250 && snpp.Command("MESS " + sent.text).code == 250;
      const SnppReply reply = snpp.Command("SEND");
      sent.answered = Clock::now();
      const std::vector<std::int64_t> ids = PageIds(reply.text);
      if (!paged || reply.code != 250 || ids.size() != 1) return Failed(reply.text);
      sent.id = ids.front();
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(sent);
      }
      std::this_thread::sleep_for(kPause);
    }
    if (snpp.Command("QUIT").code != 221) Failed("QUIT was not answered");
  }

  void Failed(const std::string& why) {
    const std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(why);
  }

  std::mutex mutex_;
  std::vector<Sent> sent_;
  std::vector<std::string> failures_;
};

TEST_F(Reload, GroupsChangeUnderLoadAndABrokenFileIsRefused) {
  RestartWithConfig(Roster("\"day\""));
  ASSERT_FALSE(HasFatalFailure());
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  for (int i = 0; i < kClients; ++i) clients.emplace_back([this, i, &stop] { Client(i, stop); });

  std::this_thread::sleep_for(milliseconds(700));
  WriteConfig(Roster("\"night\""));
  const auto signalled = Clock::now();
  ASSERT_EQ(kill(daemonPid(), SIGHUP), 0);
  Clock::time_point reloaded;
  const testing::AssertionResult taken = WaitForLog("config reloaded", 1, reloaded);
  std::this_thread::sleep_for(milliseconds(500));
  WriteConfig(Roster("\"nobody\""));
  ASSERT_EQ(kill(daemonPid(), SIGHUP), 0);
  Clock::time_point refused;
  const testing::AssertionResult refusedLogged = WaitForLog("config reload refused", 1, refused);
  std::this_thread::sleep_for(milliseconds(500));
  stop = true;
  for (std::thread& client : clients) client.join();
  ASSERT_TRUE(taken);
  ASSERT_TRUE(refusedLogged);
  ASSERT_TRUE(failures_.empty()) << failures_.front();

  std::size_t before = 0;
  std::size_t after = 0;
  ASSERT_TRUE(WaitUntilAllConfirmed(sent_.size(), milliseconds(120000)));
  std::map<std::int64_t, std::int32_t> addressById;
  for (const QueueRow& row : QueueListing()) addressById[row.id] = row.address;
  EXPECT_EQ(addressById.size(), sent_.size());
  for (const Sent& sent : sent_) {
    if (sent.answered < signalled) {
      EXPECT_EQ(addressById[sent.id], kDay) << sent.text << " was answered before the reload";
      ++before;
    } else if (sent.asked > reloaded) {
      EXPECT_EQ(addressById[sent.id], kNight) << sent.text << " was sent after the reload";
      ++after;
    }
  }
  EXPECT_GT(before, 0U);
  EXPECT_GT(after, 0U);

  std::map<std::string, int> onAir;
  std::map<std::string, std::int32_t> addressOf;
  for (const ReceivedFrame& page : PagesOnAir(Frames())) {
    ++onAir[page.text];
    addressOf[page.text] = page.address;
  }
  for (const Sent& sent : sent_) {
    const auto found = onAir.find(sent.text);
    ASSERT_NE(found, onAir.end()) << sent.text << " never went on air";
    EXPECT_EQ(found->second, 1) << sent.text << " went on air " << found->second << " times";
    EXPECT_EQ(addressOf[sent.text], addressById[sent.id]) << sent.text;
  }
  EXPECT_EQ(onAir.size(), sent_.size());

  const HttpReply metrics = Exchange(httpPort(), HttpRequest("GET", "/metrics", "", {}));
  EXPECT_NE(metrics.body.find("\nkestranid_config_last_reload_successful 0\n"), std::string::npos)
      << metrics.body;
}

}  // namespace
}  // namespace gateway_e2e
