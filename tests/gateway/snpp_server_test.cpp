// The SNPP front end on a real loop and real sockets, with a real queue file: the answer to SEND
// comes after the commit, and the limits (line length, idle time, connection count) end only the
// client that broke them. The local socket beside TCP: its clients page without LOGIn, under the
// one connection limit; left at its default it is off where its folder is missing.
#include "gateway/snpp/snpp_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "gateway/common/log.h"
#include "gateway/daemon/gateway.h"
#include "gateway/queue/page_queue.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "tests/gateway/local_client.h"
#include "tests/support/line_client.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

using Client = LineClient;

std::string Code(const std::string& line) {
  return line.substr(0, 3);
}

// openssl passwd -6 -salt abcdefgh secret
constexpr char kSecretHash[] =
    "$6$abcdefgh$ltjgWl6579NluT/Vi1nwEvcil.G5Nbc4NiXZaNGStk8PSwGfQv72N2CKPPrVACtLtip/cZ/1GM/O6IND4"
    "WQhG.";

class SnppServerTest : public testing::Test {
 protected:
  // The gateway of the fixture's config with the test's changes over it (no local socket unless
  // the test names one); whether it started.
  bool TryStart(SnppLimits limits, std::function<void()> beforeEachRead = {}) {
    GatewaySettings settings;
    settings.beforeEachRead = std::move(beforeEachRead);
    settings.config.queuePath = dir_.file("queue.db");
    settings.config.listen = {{"127.0.0.1", 0}};
    settings.config.local = "";
    settings.config.http = {};
    if (configure_) configure_(settings.config);
    settings.snppLimits = limits;
    settings.transmitter = [] { return TransmitterStatus{true, 0}; };
    gateway_ = std::make_unique<Gateway>(std::move(settings), log_);
    return gateway_->Start();
  }
  void Start(SnppLimits limits, std::function<void()> beforeEachRead = {}) {
    ASSERT_TRUE(TryStart(limits, std::move(beforeEachRead))) << LogText();
    port_ = gateway_->SnppPorts().at(0);
    thread_ = std::thread([this] { gateway_->Run(); });
  }
  // The local socket in the test's folder, of a group the test user may give it.
  void WithLocalSocket() {
    configure_ = [this](GatewayConfig& config) {
      config.local = localPath_;
      config.localGiven = true;
      config.localGroup = GroupForSockets().name;
    };
  }
  std::unique_ptr<Client> ConnectLocal() {
    auto client = std::make_unique<Client>(ConnectToLocal(localPath_));
    EXPECT_TRUE(client->Connected());
    return client;
  }
  std::string LogText() const {
    std::ifstream file(logPath_);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  void TearDown() override {
    if (gateway_) gateway_->Stop();
    if (thread_.joinable()) thread_.join();
  }
  std::unique_ptr<Client> Connect() {
    auto client = std::make_unique<Client>(port_);
    EXPECT_TRUE(client->Connected());
    return client;
  }
  // A well-behaved client's whole page: every step answered 250.
  void PageGoesThrough(const std::string& text) {
    auto client = Connect();
    EXPECT_EQ(Code(client->Line()), "220");
    EXPECT_EQ(Code(client->Ask("PAGE 1234567")), "250");
    EXPECT_EQ(Code(client->Ask("MESS " + text)), "250");
    EXPECT_EQ(Code(client->Ask("SEND")), "250");
    EXPECT_EQ(Code(client->Ask("QUIT")), "221");
  }

  TempDir dir_{"snpp-server"};
  std::string logPath_ = dir_.file("log");
  std::string localPath_ = dir_.file("snpp.sock");
  UniqueFd logFile_{open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)};
  Log log_{logFile_.Get()};
  std::function<void(GatewayConfig&)> configure_;
  std::unique_ptr<Gateway> gateway_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(SnppServerTest, SendIsAnsweredWhenThePagesAreInTheQueueFile) {
  Start(SnppLimits{});
  auto client = Connect();
  EXPECT_EQ(Code(client->Line()), "220");
  EXPECT_EQ(Code(client->Ask("PAGE 1234567")), "250");
  EXPECT_EQ(Code(client->Ask("PAGE 8")), "250");
  EXPECT_EQ(Code(client->Ask("MESS disk full on db1")), "250");
  EXPECT_EQ(Code(client->Ask("SEND")), "250");
  // Another connection to the file sees both pages the moment the answer came.
  std::string reason;
  auto reader = OpenSqliteQueue(dir_.file("queue.db"), SyncMode::kFull, reason);
  ASSERT_TRUE(reader) << reason;
  const auto pages = reader->List();
  ASSERT_EQ(pages.size(), 2U);
  EXPECT_EQ(pages[0].address, 1234567);
  EXPECT_EQ(pages[1].address, 8);
  EXPECT_EQ(pages[0].text, "disk full on db1");
  EXPECT_EQ(PageSourceName(pages[0].source), "snpp");
  EXPECT_NE(
      gateway_->Counts().Render({}, 0).find("kestranid_pages_accepted_total{source=\"snpp\"} 2"),
      std::string::npos);
}

// MSTAtus reads the page through the queue's reader, off the loop: while the read is held, the
// session waits for it past its idle time and other sessions go on; the answer comes from the
// file once the read is let go.
TEST_F(SnppServerTest, MessageStatusWaitsForTheReaderWithoutHoldingTheLoop) {
  std::mutex mutex;
  std::condition_variable released;
  bool hold = false;
  SnppLimits limits;
  limits.idleMs = 1000;
  Start(limits, [&] {
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return !hold; });
  });
  auto client = Connect();
  EXPECT_EQ(Code(client->Line()), "220");
  EXPECT_EQ(Code(client->Ask("2WAY")), "250");
  EXPECT_EQ(Code(client->Ask("PAGE 1234567")), "250");
  EXPECT_EQ(Code(client->Ask("MESS disk full on db1")), "250");
  const std::string sent = client->Ask("SEND");
  ASSERT_EQ(Code(sent), "960") << sent;
  const std::string tagAndCode = sent.substr(4, sent.find(" OK") - 4);

  {
    std::lock_guard<std::mutex> lock(mutex);
    hold = true;
  }
  client->Send("MSTA " + tagAndCode + "\r\n");
  EXPECT_EQ(client->Line(1500), "<timeout>");
  auto other = Connect();
  EXPECT_EQ(Code(other->Line()), "220");
  EXPECT_EQ(Code(other->Ask("PAGE 8")), "250");
  {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
  }
  released.notify_all();
  const std::string status = client->Line();
  EXPECT_EQ(Code(status), "960") << status;
  EXPECT_EQ(status.substr(4, status.find(' ', 4) - 4), tagAndCode.substr(0, tagAndCode.find(' ')));
  EXPECT_EQ(Code(client->Ask("MSTA " + tagAndCode + "0")), "550");
}

// The users and the names are read at each command: a reload holds from the next, in a session
// that goes on.
TEST_F(SnppServerTest, TheSessionsFollowAReloadOfTheConfig) {
  Start(SnppLimits{});
  auto client = Connect();
  EXPECT_EQ(Code(client->Line()), "220");
  EXPECT_EQ(Code(client->Ask("PAGE ward3-nurse")), "550");
  EXPECT_EQ(Code(client->Ask("PAGE 1234567")), "250");
  EXPECT_EQ(Code(client->Ask("MESS before")), "250");
  EXPECT_EQ(Code(client->Ask("SEND")), "250");

  GatewayConfig reloaded;
  reloaded.users = {{"alice", kSecretHash}};
  reloaded.pagers = {{"ward3-nurse", 1001, 0}};
  gateway_->Config().Replace(reloaded);

  EXPECT_EQ(Code(client->Ask("PAGE ward3-nurse")), "250");
  EXPECT_EQ(Code(client->Ask("MESS after")), "250");
  EXPECT_EQ(Code(client->Ask("SEND")), "550");  // a login is needed now
  EXPECT_EQ(Code(client->Ask("LOGI alice secret")), "250");
  EXPECT_EQ(Code(client->Ask("SEND")), "250");
  std::string reason;
  auto reader = OpenSqliteQueue(dir_.file("queue.db"), SyncMode::kFull, reason);
  ASSERT_TRUE(reader) << reason;
  const auto pages = reader->List();
  ASSERT_EQ(pages.size(), 2U);
  EXPECT_EQ(pages[1].address, 1001);
}

TEST_F(SnppServerTest, AnOverlongLineEndsThatSessionOnly) {
  Start(SnppLimits{});
  auto hostile = Connect();
  EXPECT_EQ(Code(hostile->Line()), "220");
  hostile->Send("MESS " + std::string(2000, 'x') + "\r\n");
  EXPECT_EQ(Code(hostile->Line()), "421");
  EXPECT_EQ(hostile->Line(), "<closed>");
  PageGoesThrough("still served");
}

TEST_F(SnppServerTest, ALineOfExactlyTheLimitIsTaken) {
  Start(SnppLimits{});
  auto client = Connect();
  EXPECT_EQ(Code(client->Line()), "220");
  EXPECT_EQ(Code(client->Ask("MESS " + std::string(1024 - 5, 'x'))), "250");
}

TEST_F(SnppServerTest, NoWholeCommandWithinTheIdleTimeEndsTheSessionEvenWhileBytesTrickle) {
  SnppLimits limits;
  limits.idleMs = 400;
  Start(limits);
  auto slow = Connect();
  EXPECT_EQ(Code(slow->Line()), "220");
  // One byte every 100 ms, never a line end: the idle time still runs out.
  std::string answer = "<timeout>";
  for (int i = 0; i < 20 && answer == "<timeout>"; ++i) {
    slow->Send("P");
    answer = slow->Line(100);
  }
  EXPECT_EQ(answer.substr(0, 3), "421");
  EXPECT_EQ(slow->Line(), "<closed>");
}

TEST_F(SnppServerTest, AConnectionBeyondTheLimitGets421AndTheOthersGoOn) {
  SnppLimits limits;
  limits.mostConnections = 2;
  Start(limits);
  auto first = Connect();
  auto second = Connect();
  EXPECT_EQ(Code(first->Line()), "220");
  EXPECT_EQ(Code(second->Line()), "220");
  auto third = Connect();
  EXPECT_EQ(Code(third->Line()), "421");
  EXPECT_EQ(third->Line(), "<closed>");
  EXPECT_EQ(Code(first->Ask("PAGE 1234567")), "250");
  EXPECT_EQ(Code(second->Ask("QUIT")), "221");
  EXPECT_EQ(second->Line(), "<closed>");
  // The place that the closed one left is free again.
  std::string greeting = "<timeout>";
  for (int i = 0; i < 50 && Code(greeting) != "220"; ++i) {
    auto next = Connect();
    greeting = next->Line();
    if (Code(greeting) != "220") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Code(greeting), "220");
}

TEST_F(SnppServerTest, StopClosesTheSessionsAndTheListener) {
  Start(SnppLimits{});
  auto client = Connect();
  EXPECT_EQ(Code(client->Line()), "220");
  gateway_->Stop();
  EXPECT_EQ(client->Line(), "<closed>");
  thread_.join();  // the loop ran out of work
  Client late(port_);
  EXPECT_FALSE(late.Connected());
}

TEST_F(SnppServerTest, ALocalClientPagesWithoutLoginWhereATcpClientNeedsOne) {
  WithLocalSocket();
  const auto configure = configure_;
  configure_ = [configure](GatewayConfig& config) {
    configure(config);
    config.users = {{"alice", kSecretHash}};
  };
  Start(SnppLimits{});
  auto local = ConnectLocal();
  EXPECT_EQ(Code(local->Line()), "220");
  EXPECT_EQ(Code(local->Ask("PAGE 1234567")), "250");
  EXPECT_EQ(Code(local->Ask("MESS from the command line")), "250");
  EXPECT_EQ(local->Ask("SEND"), "250 Message queued as 1");
  EXPECT_EQ(Code(local->Ask("LOGI alice wrong")), "550");
  auto tcp = Connect();
  EXPECT_EQ(Code(tcp->Line()), "220");
  EXPECT_EQ(Code(tcp->Ask("PAGE 1234567")), "250");
  EXPECT_EQ(Code(tcp->Ask("MESS from the network")), "250");
  EXPECT_EQ(tcp->Ask("SEND"), "550 Login Required");
  EXPECT_EQ(Code(local->Ask("QUIT")), "221");

  gateway_->Stop();
  thread_.join();
  const std::string log = LogText();
  EXPECT_NE(log.find("<6>listening for SNPP on unix:" + localPath_ + " (mode 0660, group " +
                     GroupForSockets().name + ")\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("<6>connection 1: local SNPP client connected\n"), std::string::npos) << log;
  EXPECT_NE(log.find("<6>connection 2: SNPP client connected\n"), std::string::npos) << log;
  struct stat status {};
  EXPECT_NE(lstat(localPath_.c_str(), &status), 0) << "the socket's file goes at the stop";
}

TEST_F(SnppServerTest, LocalAndTcpConnectionsCountAgainstOneLimit) {
  WithLocalSocket();
  SnppLimits limits;
  limits.mostConnections = 1;
  Start(limits);
  auto tcp = Connect();
  EXPECT_EQ(Code(tcp->Line()), "220");
  auto local = ConnectLocal();
  EXPECT_EQ(Code(local->Line()), "421");
  EXPECT_EQ(local->Line(), "<closed>");
  EXPECT_EQ(Code(tcp->Ask("QUIT")), "221");
  EXPECT_EQ(tcp->Line(), "<closed>");
  // The local client takes the place the TCP one left; TCP is then the one beyond.
  std::string greeting = "<timeout>";
  std::unique_ptr<Client> next;
  for (int i = 0; i < 50 && Code(greeting) != "220"; ++i) {
    next = ConnectLocal();
    greeting = next->Line();
    if (Code(greeting) != "220") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Code(greeting), "220");
  auto beyond = Connect();
  EXPECT_EQ(Code(beyond->Line()), "421");
}

TEST_F(SnppServerTest, TheDefaultLocalSocketIsOffWhereItsFolderIsMissingANamedOneIsNeeded) {
  struct Case {
    const char* name;
    bool named;
    std::string folder;  // of the socket, in the test's folder
    std::string group;
    bool starts;
    std::string line;  // the log line of the local socket, after the path
  };
  const std::string folder = dir_.file("run");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string group = GroupForSockets().name;
  const Case cases[] = {
      {"the default, no folder", false, "missing", group, true,
       "<5>local SNPP socket off: cannot listen on unix:PATH: its folder " + dir_.file("missing") +
           " does not exist\n"},
      {"named, no folder", true, "missing", group, false,
       "<3>cannot listen on unix:PATH: its folder " + dir_.file("missing") + " does not exist\n"},
      {"the default, no such group", false, "run", "kestrani-no-such-group", false,
       "<3>cannot listen on unix:PATH: the group kestrani-no-such-group does not exist\n"},
      {"the default, its folder there", false, "run", group, true,
       "<6>listening for SNPP on unix:PATH (mode 0660, group " + group + ")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(c.folder + "/kestranid.sock");
    configure_ = [&c, &path](GatewayConfig& config) {
      config.local = path;
      config.localGiven = c.named;
      config.localGroup = c.group;
    };
    const std::size_t logged = LogText().size();
    EXPECT_EQ(TryStart(SnppLimits{}), c.starts);
    if (c.starts) {
      port_ = gateway_->SnppPorts().at(0);
      thread_ = std::thread([this] { gateway_->Run(); });
      PageGoesThrough("served on TCP");
      gateway_->Stop();
      thread_.join();
    }
    gateway_.reset();
    std::string line = c.line;
    line.replace(line.find("PATH"), 4, path);
    EXPECT_NE(LogText().find(line, logged), std::string::npos) << LogText().substr(logged);
  }
}

}  // namespace
}  // namespace kestrani
