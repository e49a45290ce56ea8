// The fixture of the gateway's end-to-end tests: kestrani-sim on a pty behind a fixed link path,
// and kestranid with its queue in the test's temporary folder, listening on a port the kernel
// picked, its device the link, and its HTTP and SMTP front ends on others (127.0.0.1:0 unless
// the test sets httpListen_ or smtpListen_ before it starts the daemon again). It has no local
// SNPP socket unless the test sets localSocket_ (a path in its folder) before it starts the
// daemon again; the daemon's start is then also its listening on that socket.
//
// SetUp starts both (with an empty config file, so no users and the defaults). The simulator can
// be stopped and started again on the same link (the daemon sees its port go and come back);
// Received() is every byte the simulator got, over all its runs. The daemon can be killed
// (SIGKILL) and started again with the same queue, or restarted with another config or queue;
// each run's standard error goes to a log file of its own. TearDown stops the daemon with
// SIGTERM and expects exit status 0, and expects that no log holds any text a test named with
// KeepSecret (the log must never show a message).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/e2e/simulator.h"
#include "tests/gateway_e2e/frames.h"
#include "tests/gateway_e2e/snpp_socket.h"
#include "tests/support/temp_dir.h"

namespace gateway_e2e {

inline const std::string kDaemonProgram = KESTRANID_PROGRAM;
inline const std::string kSimulatorProgram = KESTRANI_SIM;

// Runs the program with standard input /dev/null and standard output and error into outputPath.
e2e::ChildProcess SpawnLogged(const std::string& program, const std::vector<std::string>& args,
                              const std::string& outputPath);

// Waits until the file holds `marker` followed by a line end; the text between them, or nothing
// when the child ended or the time ran out first.
std::optional<std::string> WaitForLine(const std::string& path, const std::string& marker,
                                       e2e::ChildProcess& child, e2e::Duration timeout);

// Waits until the condition holds, looking every 100 ms, or the time is up; whether it holds.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A row of `kestranid queue`.
struct QueueRow {
  std::int64_t id = 0;
  std::int32_t address = 0;
  std::string state;
  int attempts = -1;
};

// A running kestrani-sim: started with the options plus --link linkPath and --log receivedPath,
// its standard output in outputPath; started() once it named its device.
class SimulatorRun {
 public:
  SimulatorRun(std::vector<std::string> options, const std::string& linkPath,
               std::string receivedPath, std::string outputPath);
  testing::AssertionResult started() const;
  std::string received() const { return e2e::ReadFileBytes(receivedPath_); }
  void Stop() { child_.stop(); }

 private:
  std::string receivedPath_;
  std::string outputPath_;
  std::string startError_;
  e2e::ChildProcess child_;
};

// A running kestranid: started with the arguments, its standard error in logPath.
class Daemon {
 public:
  Daemon(const std::vector<std::string>& args, std::string logPath);
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Success once it logged its listening lines (the ports are then known); else why not.
  testing::AssertionResult started() const;
  int port() const { return port_; }
  int httpPort() const { return httpPort_; }
  int smtpPort() const { return smtpPort_; }  // 0 without --smtp
  pid_t pid() const { return child_.pid(); }
  std::string log() const { return e2e::ReadFileBytes(logPath_); }

  void Kill();
  // SIGTERM; success when it ended with status 0 within the time.
  testing::AssertionResult Terminate(e2e::Duration timeout = e2e::Duration{15000});

 private:
  std::string logPath_;
  std::string startError_;
  int port_ = 0;
  int httpPort_ = 0;
  int smtpPort_ = 0;
  e2e::ChildProcess child_;
};

// VmRSS and VmHWM of a process in KiB; -1 each when they cannot be read.
struct Memory {
  long residentKiB = -1;
  long peakKiB = -1;
};
Memory MemoryOf(pid_t pid);

class GatewayTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void StartSimulator(std::vector<std::string> options = {});
  void StopSimulator();
  void StartDaemon();
  void KillDaemon();
  void StopDaemon();
  // Writes the config file (TOML text) and runs the daemon with it.
  void RestartWithConfig(const std::string& toml);

  int port() const { return daemon_->port(); }
  int httpPort() const { return daemon_->httpPort(); }
  int smtpPort() const { return daemon_->smtpPort(); }
  pid_t daemonPid() const { return daemon_->pid(); }
  std::string Received() const;
  std::vector<ReceivedFrame> Frames() const { return SplitFrames(Received()); }
  // Waits until the simulator has received at least `count` whole frames.
  testing::AssertionResult WaitForFrames(std::size_t count,
                                         e2e::Duration timeout = e2e::Duration{15000});
  std::vector<QueueRow> QueueListing(bool withText = false, std::string* raw = nullptr);
  // Waits until the queue lists at least `atLeast` pages and every one is confirmed.
  testing::AssertionResult WaitUntilAllConfirmed(std::size_t atLeast,
                                                 e2e::Duration timeout = e2e::Duration{15000});
  std::string DaemonLogs() const;
  // A text the logs must not show; shorter ones than 8 bytes are not looked for (they could
  // stand in a log line by chance).
  void KeepSecret(const std::string& text) {
    if (text.size() >= 8) secrets_.push_back(text);
  }

  TempDir dir_{"gateway"};
  std::string configPath_ = dir_.file("kestranid.conf");
  std::string queuePath_ = dir_.file("queue.db");
  std::string linkPath_ = dir_.file("transmitter");
  std::string httpListen_ = "127.0.0.1:0";
  std::string smtpListen_ = "127.0.0.1:0";
  std::string localSocket_;  // --local: empty for none
  std::unique_ptr<SimulatorRun> sim_;
  std::unique_ptr<Daemon> daemon_;

 private:
  int simulatorRuns_ = 0;
  int daemonRuns_ = 0;
  std::vector<std::string> secrets_;
};

// Skips the test (fails it where the clients are required: KESTRANI_GATEWAY_CLIENTS_REQUIRED, as
// scripts/test-gateway sets it) when a program is not installed; the caller returns when
// IsSkipped() or HasFatalFailure().
void RequirePrograms(const std::vector<std::string>& programs);

// Sends one page the way a well-behaved client does (PAGE, MESS, SEND, QUIT on a connection of
// its own); success when every answer was the right one. The SEND's reply goes to *sendReply.
testing::AssertionResult SendPage(int port, std::int32_t address, const std::string& text,
                                  std::string* sendReply = nullptr);

}  // namespace gateway_e2e
