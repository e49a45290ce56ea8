// SNPP on kestranid's local socket, as the command-line sender hands it a page: with users
// configured, PAGE, MESS and SEND without LOGIn get 250 on the socket and the frame reaches the
// transmitter, while the same session on TCP is refused for its missing login. The socket's file
// is mode 0660 while the daemon runs and gone after its stop; the file a killed daemon left is
// replaced at the next start, and a second daemon on a socket in use does not start.
#include <crypt.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "tests/gateway_e2e/gateway_fixture.h"
#include "tests/support/line_client.h"

namespace gateway_e2e {
namespace {

// An SNPP client on a local socket: lines out with CR LF, replies in.
class LocalClient : public kestrani::LineClient {
 public:
  explicit LocalClient(const std::string& path)
      : LineClient(kestrani::ConnectToLocal(path),
                   static_cast<int>(std::chrono::milliseconds(e2e::kDeadline).count())) {}
};

// The session of a page without LOGIn: each line and the start of its answer.
const std::vector<std::pair<std::string, std::string>> kPageWithoutLogin = {
    {"PAGE 1234567", "250 "}, {"MESS " + std::string("ward 3 needs a doctor"), "250 "}};

class LocalSocket : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    if (HasFatalFailure()) return;
    crypt_data work{};
    const char* hash = crypt_r("not-a-secret-kept-here", "$6$localtest$", &work);
    ASSERT_NE(hash, nullptr);
    localSocket_ = dir_.file("kestranid.sock");
    RestartWithConfig(std::string("[users.alice]\npassword_hash = \"") + hash + "\"\n");
  }

  // PAGE, MESS and SEND on the local socket; the SEND's answer.
  std::string PageOnTheSocket() {
    LocalClient client(localSocket_);
    if (!client.Connected()) return "<no connection>";
    if (client.Line().rfind("220 ", 0) != 0) return "<no greeting>";
    for (const auto& [line, answer] : kPageWithoutLogin) {
      const std::string got = client.Ask(line);
      if (got.rfind(answer, 0) != 0) return std::string(line).append(": ").append(got);
    }
    std::string sent = client.Ask("SEND");
    client.Ask("QUIT");
    return sent;
  }
};

TEST_F(LocalSocket, PagesWithoutLoginWhereTcpRefusesTheSameSession) {
  KeepSecret("ward 3 needs a doctor");
  struct stat status {};
  ASSERT_EQ(lstat(localSocket_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0660U);
  EXPECT_NE(daemon_->log().find("<6>listening for SNPP on unix:" + localSocket_ + " (mode 0660"),
            std::string::npos)
      << daemon_->log();

  EXPECT_EQ(PageOnTheSocket(), "250 Message queued as 1");
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(PageFrame(1234567, "ward 3 needs a doctor")));

  SnppSocket tcp(port());
  ASSERT_EQ(tcp.ReadReply().code, 220);
  for (const auto& [line, answer] : kPageWithoutLogin) EXPECT_EQ(tcp.Command(line).code, 250);
  const SnppReply refused = tcp.Command("SEND");
  EXPECT_EQ(refused.text, "550 Login Required\r\n");
  EXPECT_EQ(SplitFrames(Received()).size(), 1U);
  EXPECT_NE(daemon_->log().find("local SNPP client connected"), std::string::npos);

  StopDaemon();
  EXPECT_NE(lstat(localSocket_.c_str(), &status), 0) << "the socket's file goes at the stop";
}

TEST_F(LocalSocket, TheSocketOfAKilledDaemonIsReplacedAndOneInUseIsRefused) {
  KillDaemon();
  struct stat status {};
  ASSERT_EQ(lstat(localSocket_.c_str(), &status), 0) << "a killed daemon leaves its socket";
  StartDaemon();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(PageOnTheSocket(), "250 Message queued as 1");

  Daemon second(
      {"--config", configPath_, "--device", linkPath_, "--listen", "127.0.0.1:0", "--local",
       localSocket_, "--http", "127.0.0.1:0", "--queue", dir_.file("second.db")},
      dir_.file("second.log"));
  const testing::AssertionResult started = second.started();
  EXPECT_FALSE(started);
  EXPECT_NE(std::string(started.message()).find("ended with status 1"), std::string::npos)
      << started.message();
  EXPECT_NE(second.log().find("<3>cannot listen on unix:" + localSocket_ +
                              ": in use: another process listens on it"),
            std::string::npos)
      << second.log();
  EXPECT_EQ(PageOnTheSocket(), "250 Message queued as 2") << "the first one still has it";
  ASSERT_TRUE(WaitForFrames(2));
}

}  // namespace
}  // namespace gateway_e2e
