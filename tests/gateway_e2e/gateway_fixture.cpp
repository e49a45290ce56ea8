#include "tests/gateway_e2e/gateway_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/e2e/piped_run.h"

namespace gateway_e2e {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Runs the program with standard input /dev/null and standard output and error into outputPath.
e2e::ChildProcess SpawnLogged(const std::string& program, const std::vector<std::string>& args,
                              const std::string& outputPath) {
  const int output =
      open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  const e2e::ChildImage image(program, args, {}, "C.UTF-8");
  e2e::ChildProcess child = e2e::Spawn(image, [output] {
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    dup2(output, 1);
    dup2(output, 2);
  });
  if (output >= 0) close(output);
  return child;
}

std::optional<std::string> WaitForLine(const std::string& path, const std::string& marker,
                                       e2e::ChildProcess& child, e2e::Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::string text = e2e::ReadFileBytes(path);
    const std::size_t at = text.find(marker);
    const std::size_t end = at == std::string::npos ? at : text.find('\n', at);
    if (end != std::string::npos) return text.substr(at + marker.size(), end - at - marker.size());
    if (child.ended() || Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {

long StatusField(const std::string& status, const std::string& name) {
  const std::size_t at = status.find("\n" + name + ":");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + name.size() + 2));
}

bool IsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// One data line of `kestranid queue`: the columns id, accepted, address, length, state, attempts,
// last answer; the state is found by its name, so that an accepted time with blanks in it does
// not shift the others.
std::optional<QueueRow> ParseQueueLine(const std::string& line) {
  static const std::vector<std::string> kStates = {
      "queued", "sending", "confirmed", "refused", "unconfirmed", "failed", "expired", "cancelled"};
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.size() < 4 || !IsNumber(words[0])) return std::nullopt;
  for (std::size_t i = 3; i + 1 < words.size(); ++i) {
    if (std::find(kStates.begin(), kStates.end(), words[i]) == kStates.end()) continue;
    if (!IsNumber(words[i + 1]) || !IsNumber(words[i - 2]) || !IsNumber(words[i - 1])) continue;
    QueueRow row;
    row.id = std::stoll(words[0]);
    row.address = std::stoi(words[i - 2]);
    row.state = words[i];
    row.attempts = std::stoi(words[i + 1]);
    return row;
  }
  return std::nullopt;
}

}  // namespace

SimulatorRun::SimulatorRun(std::vector<std::string> options, const std::string& linkPath,
                           std::string receivedPath, std::string outputPath)
    : receivedPath_(std::move(receivedPath)), outputPath_(std::move(outputPath)) {
  options.insert(options.end(), {"--link", linkPath, "--log", receivedPath_});
  child_ = SpawnLogged(kSimulatorProgram, options, outputPath_);
  if (!WaitForLine(outputPath_, "device: ", child_, e2e::kDeadline)) {
    startError_ = "the simulator named no device; it printed: " + e2e::ReadFileBytes(outputPath_);
  }
}

testing::AssertionResult SimulatorRun::started() const {
  if (startError_.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << startError_;
}

Daemon::Daemon(const std::vector<std::string>& args, std::string logPath)
    : logPath_(std::move(logPath)) {
  child_ = SpawnLogged(kDaemonProgram, args, logPath_);
  // The TCP listener's line; the local socket's ("listening for SNPP on unix:PATH ...") comes
  // after it and before HTTP's.
  const auto port =
      WaitForLine(logPath_, "<6>listening for SNPP on 127.0.0.1:", child_, e2e::kDeadline);
  // "HOST:PORT", the host being any the test asked for, and maybe a remark after a blank.
  const auto http = WaitForLine(logPath_, "<6>listening for HTTP on ", child_, e2e::kDeadline);
  const std::string endpoint = http ? http->substr(0, http->find(' ')) : "";
  const std::size_t colon = endpoint.rfind(':');
  const std::string httpPort = colon == std::string::npos ? "" : endpoint.substr(colon + 1);
  // The SMTP listener's line, when the arguments ask for one.
  std::string smtpPort = "0";
  if (std::find(args.begin(), args.end(), "--smtp") != args.end()) {
    const auto smtp =
        WaitForLine(logPath_, "<6>listening for SMTP on 127.0.0.1:", child_, e2e::kDeadline);
    smtpPort = smtp ? *smtp : "";
  }
  if (port && IsNumber(*port) && IsNumber(httpPort) && IsNumber(smtpPort)) {
    port_ = std::stoi(*port);
    httpPort_ = std::stoi(httpPort);
    smtpPort_ = std::stoi(smtpPort);
  } else {
    startError_ = "kestranid did not say where it listens";
    if (child_.ended()) startError_ += " and ended with status " + std::to_string(child_.status());
    startError_ += "; its log: " + log();
  }
}

testing::AssertionResult Daemon::started() const {
  if (startError_.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << startError_;
}

void Daemon::Kill() {
  if (child_.ended()) return;
  kill(child_.pid(), SIGKILL);
  child_.waitExit(e2e::kDeadline);
}

testing::AssertionResult Daemon::Terminate(e2e::Duration timeout) {
  if (!child_.ended()) kill(child_.pid(), SIGTERM);
  if (!child_.waitExit(timeout)) {
    child_.stop(e2e::Duration{0});
    return testing::AssertionFailure()
           << "kestranid did not end within " << timeout.count() << " ms of SIGTERM";
  }
  if (child_.status() == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "kestranid ended with status " << child_.status()
                                     << " after SIGTERM; its log: " << log();
}

Memory MemoryOf(pid_t pid) {
  const std::string status = "\n" + e2e::ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
  return {StatusField(status, "VmRSS"), StatusField(status, "VmHWM")};
}

void GatewayTest::SetUp() {
  ASSERT_TRUE(dir_.made());
  std::ofstream(configPath_).close();
  StartSimulator();
  StartDaemon();
}

void GatewayTest::TearDown() {
  if (daemon_) {
    EXPECT_TRUE(daemon_->Terminate());
  }
  daemon_.reset();
  if (sim_) sim_->Stop();
  const std::string logs = DaemonLogs();
  std::vector<std::string> shown;
  for (const std::string& secret : secrets_) {
    if (logs.find(secret) != std::string::npos) shown.push_back(secret);
  }
  EXPECT_TRUE(shown.empty()) << "the daemon's log shows " << shown.size()
                             << " message texts or passwords, such as \""
                             << (shown.empty() ? "" : shown.front()) << "\"";
}

void GatewayTest::StartSimulator(std::vector<std::string> options) {
  const std::string run = std::to_string(++simulatorRuns_);
  sim_ = std::make_unique<SimulatorRun>(std::move(options), linkPath_, dir_.file("received-" + run),
                                        dir_.file("sim-" + run));
  ASSERT_TRUE(sim_->started());
}

void GatewayTest::StopSimulator() {
  if (sim_) sim_->Stop();
}

void GatewayTest::StartDaemon() {
  const std::string log = dir_.file("kestranid-" + std::to_string(++daemonRuns_) + ".log");
  daemon_ = std::make_unique<Daemon>(
      std::vector<std::string>{"--config", configPath_, "--device", linkPath_, "--listen",
                               "127.0.0.1:0", "--local", localSocket_, "--http", httpListen_,
                               "--smtp", smtpListen_, "--queue", queuePath_},
      log);
  ASSERT_TRUE(daemon_->started());
}

void GatewayTest::KillDaemon() {
  if (daemon_) daemon_->Kill();
}

void GatewayTest::StopDaemon() {
  if (daemon_) {
    EXPECT_TRUE(daemon_->Terminate());
  }
  daemon_.reset();
}

void GatewayTest::RestartWithConfig(const std::string& toml) {
  StopDaemon();
  {
    std::ofstream config(configPath_, std::ios::trunc);
    config << toml;
  }
  chmod(configPath_.c_str(), 0600);
  StartDaemon();
}

std::string GatewayTest::Received() const {
  std::string bytes;
  for (int run = 1; run <= simulatorRuns_; ++run) {
    bytes += e2e::ReadFileBytes(dir_.file("received-" + std::to_string(run)));
  }
  return bytes;
}

testing::AssertionResult GatewayTest::WaitForFrames(std::size_t count, e2e::Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string bytes = Received();
  while (SplitFrames(bytes).size() < count || (!bytes.empty() && bytes.back() != '\x18')) {
    if (Clock::now() > deadline) {
      return testing::AssertionFailure()
             << "the simulator received " << SplitFrames(bytes).size() << " of " << count
             << " frames within " << timeout.count() << " ms: " << e2e::Hex(bytes);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bytes = Received();
  }
  return testing::AssertionSuccess();
}

std::vector<QueueRow> GatewayTest::QueueListing(bool withText, std::string* raw) {
  std::vector<std::string> args = {"queue", "--config", configPath_, "--queue", queuePath_};
  if (withText) args.emplace_back("--text");
  const e2e::PipedResult listing = e2e::RunPiped(kDaemonProgram, args);
  EXPECT_EQ(listing.status, 0) << listing.errors;
  if (raw != nullptr) *raw = listing.output;
  std::vector<QueueRow> rows;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    if (auto row = ParseQueueLine(line)) rows.push_back(*row);
  }
  return rows;
}

testing::AssertionResult GatewayTest::WaitUntilAllConfirmed(std::size_t atLeast,
                                                            e2e::Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<QueueRow> rows;
  for (;;) {
    rows = QueueListing();
    const bool drained = std::all_of(rows.begin(), rows.end(),
                                     [](const QueueRow& row) { return row.state == "confirmed"; });
    if (drained && rows.size() >= atLeast) return testing::AssertionSuccess();
    if (Clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto failure = testing::AssertionFailure();
  failure << rows.size() << " pages listed, not all confirmed:";
  for (const QueueRow& row : rows) {
    if (row.state != "confirmed") failure << " " << row.id << "=" << row.state;
  }
  return failure;
}

std::string GatewayTest::DaemonLogs() const {
  std::string logs;
  for (int run = 1; run <= daemonRuns_; ++run) {
    logs += e2e::ReadFileBytes(dir_.file("kestranid-" + std::to_string(run) + ".log"));
  }
  return logs;
}

testing::AssertionResult SendPage(int port, std::int32_t address, const std::string& text,
                                  std::string* sendReply) {
  SnppSocket client(port);
  if (!client.Connected()) return testing::AssertionFailure() << "no connection to " << port;
  const std::vector<std::pair<std::string, int>> steps = {{"", 220},
                                                          {"PAGE " + std::to_string(address), 250},
                                                          {"MESS " + text, 250},
                                                          {"SEND", 250},
                                                          {"QUIT", 221}};
  for (const auto& [line, code] : steps) {
    const SnppReply reply = line.empty() ? client.ReadReply() : client.Command(line);
    if (reply.code != code) {
      return testing::AssertionFailure()
             << "\"" << line << "\" got \"" << reply.text << "\" (expected " << code << ")";
    }
    if (line == "SEND" && sendReply != nullptr) *sendReply = reply.text;
  }
  return testing::AssertionSuccess();
}

void RequirePrograms(const std::vector<std::string>& programs) {
  for (const std::string& program : programs) {
    if (access(program.c_str(), X_OK) == 0) continue;
    if (std::getenv("KESTRANI_GATEWAY_CLIENTS_REQUIRED") != nullptr) {
      FAIL() << program << " is not installed";
    }
    GTEST_SKIP() << program << " is not installed (scripts/install-deps gateway)";
  }
}

}  // namespace gateway_e2e
