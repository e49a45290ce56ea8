// SIGTERM at any moment of kestranid's start-up, from its first act to its first accepted page:
// each time it ends with status 0, its queue file passes SQLite's integrity check, and a page it
// answered 250 for is in it. The start-up begins when the daemon's code runs: blocking SIGTERM
// and SIGINT is its first act, seen in /proc/PID/status (before that, in the exec and the dynamic
// loader, no program can take a signal). The moments are spread over the start-up as measured on
// this machine (under the sanitizers and under load it is longer, and so is the spread).
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <random>
#include <thread>

#include "tests/gateway_e2e/gateway_fixture.h"

namespace gateway_e2e {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;
using std::chrono::duration_cast;

constexpr int kRounds = 50;
constexpr int kCalibrations = 3;
constexpr char kListening[] = "<6>listening for SNPP on 127.0.0.1:";

std::string ExeOf(pid_t pid) {
  char target[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// True once the process blocks SIGTERM and SIGINT (SigBlk of /proc/PID/status, in hex).
bool BlocksStopSignals(pid_t pid) {
  const std::string status = e2e::ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\nSigBlk:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::strtoull(status.c_str() + at + 8, nullptr, 16);
  const unsigned long long both = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1));
  return (mask & both) == both;
}

// Until the child runs the daemon's own code (the fork before it is the test's own code, and
// the exec and the loader are no program's); false when it never got there.
bool WaitForItsFirstAct(e2e::ChildProcess& child, const std::string& program) {
  const auto deadline = Clock::now() + e2e::kDeadline;
  while (!(ExeOf(child.pid()) == program && BlocksStopSignals(child.pid()))) {
    if (child.ended() || Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The port the daemon announced in its log, or 0 once it ended or `stop` was set first.
int WaitForSnppPort(const std::string& logPath, e2e::ChildProcess& child,
                    const std::atomic<bool>& stop) {
  while (!stop && !child.ended()) {
    const std::string log = e2e::ReadFileBytes(logPath);
    const std::size_t at = log.find(kListening);
    const std::size_t end = at == std::string::npos ? at : log.find('\n', at);
    if (end != std::string::npos) {
      return std::stoi(log.substr(at + sizeof kListening - 1, end - at - sizeof kListening + 1));
    }
    std::this_thread::sleep_for(Micros(200));
  }
  return 0;
}

// "ok" when SQLite finds the file sound; the page count after it.
std::string IntegrityOf(const std::string& path, long& pages) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  pages = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    const auto first = [db](const char* sql) {
      sqlite3_stmt* statement = nullptr;
      std::string value = "<no answer>";
      if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        value = text == nullptr ? "" : reinterpret_cast<const char*>(text);
      }
      sqlite3_finalize(statement);
      return value;
    };
    result = first("PRAGMA integrity_check");
    const std::string count = first("SELECT count(*) FROM pages");
    if (!count.empty() && count.find_first_not_of("0123456789") == std::string::npos) {
      pages = std::stol(count);
    }
  }
  sqlite3_close(db);
  return result;
}

struct Round {
  bool blocked = false;  // the daemon blocked SIGTERM and SIGINT first
  int status = -1;
  bool accepted = false;  // the client's SEND got 250
  Micros acceptedAfter{0};
  std::string integrity;
  long pages = -1;
  std::string log;
};

class StartSignal : public GatewayTest {
 protected:
  // One start of the daemon with a queue file of its own; SIGTERM `signalAfter` past its first
  // act (when negative: once the page is in).
  Round Start(int number, Micros signalAfter) {
    const std::string name = "start-" + std::to_string(number);
    const std::string queue = dir_.file(name + ".db");
    const std::string logPath = dir_.file(name + ".log");
    e2e::ChildProcess child =
        SpawnLogged(kDaemonProgram,
                    {"--config", configPath_, "--device", linkPath_, "--listen", "127.0.0.1:0",
                     "--local", "", "--http", "127.0.0.1:0", "--queue", queue},
                    logPath);
    Round round;
    round.blocked = WaitForItsFirstAct(child, program_);
    const auto startAt = Clock::now();
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread client([&] {
      const int port = WaitForSnppPort(logPath, child, stop);
      if (port != 0) round.accepted = SendPage(port, 1234567, "page during the start");
      round.acceptedAfter = duration_cast<Micros>(Clock::now() - startAt);
      done = true;
    });
    if (signalAfter.count() >= 0) {
      std::this_thread::sleep_until(startAt + signalAfter);
    } else {
      while (!done) std::this_thread::sleep_for(Micros(500));
    }
    kill(child.pid(), SIGTERM);
    const bool ended = child.waitExit(e2e::kDeadline);
    stop = true;
    client.join();
    if (!ended) child.stop(e2e::Duration{0});
    round.status = child.status();
    round.integrity = IntegrityOf(queue, round.pages);
    round.log = e2e::ReadFileBytes(logPath);
    return round;
  }

  std::string program_ = RealPath(kDaemonProgram);

 private:
  static std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) == nullptr ? path : std::string(resolved);
  }
};

TEST_F(StartSignal, EndsTheDaemonCleanlyAtAnyMomentOfItsStart) {
  StopDaemon();
  // How long a start takes here, from the daemon's first act to the first page accepted.
  Micros startUp{0};
  for (int i = 0; i < kCalibrations; ++i) {
    const Round round = Start(-1 - i, Micros(-1));
    ASSERT_TRUE(round.blocked);
    ASSERT_TRUE(round.accepted) << round.log;
    ASSERT_EQ(round.status, 0) << round.log;
    startUp = std::max(startUp, round.acceptedAfter);
  }
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment(0, startUp.count() + startUp.count() / 10);
  int clean = 0;
  for (int i = 0; i < kRounds; ++i) {
    const Micros after(moment(random));
    const Round round = Start(i, after);
    SCOPED_TRACE("SIGTERM " + std::to_string(after.count()) + " us into the start");
    EXPECT_TRUE(round.blocked) << "SIGTERM and SIGINT were not blocked first";
    EXPECT_EQ(round.status, 0) << round.log;
    EXPECT_EQ(round.integrity, "ok");
    if (round.accepted) {
      EXPECT_GE(round.pages, 1) << round.log;
    }
    clean += round.status == 0 && round.integrity == "ok" ? 1 : 0;
  }
  std::printf("start-up %ld us; %d of %d starts ended cleanly by SIGTERM\n",
              static_cast<long>(startUp.count()), clean, kRounds);
}

}  // namespace
}  // namespace gateway_e2e
