// The SMTP front end on a real loop and real sockets, with a real queue file: the reply to a
// mail comes after the commit, a repeat of its Message-ID pages no one again, a queue that
// cannot store gets 451, and the limits (clients let in, idle time, an unended message, the
// connection count) end only the client that broke them, each counted.
#include "gateway/smtp/smtp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "gateway/common/log.h"
#include "gateway/daemon/gateway.h"
#include "gateway/queue/page_queue.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "tests/support/line_client.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

using Client = LineClient;

std::string Code(const std::string& line) {
  return line.substr(0, 3);
}

// A whole mail's message, CR LF line ends, the dot that ends it.
std::string Message(const std::string& messageId, const std::string& subject,
                    const std::string& body) {
  std::string message;
  if (!messageId.empty()) message += "Message-ID: <" + messageId + ">\r\n";
  return message + "From: ups@site.example\r\nSubject: " + subject + "\r\n\r\n" + body +
         "\r\n.\r\n";
}

class SmtpServerTest : public testing::Test {
 protected:
  void Start(SmtpLimits limits = {}, std::int64_t capPages = 0) {
    GatewaySettings settings;
    settings.config.queuePath = dir_.file("queue.db");
    settings.config.listen = {};
    settings.config.local = "";
    settings.config.http = {};
    settings.config.smtp = {{"127.0.0.1", 0}};
    settings.config.pagers = {{"oncall", 1234567, 0}, {"night-duty", 1234568, 0}};
    if (configure_) configure_(settings.config);
    settings.smtpLimits = limits;
    settings.writerPageCap = capPages;
    settings.transmitter = [] { return TransmitterStatus{true, 0}; };
    gateway_ = std::make_unique<Gateway>(std::move(settings), log_);
    ASSERT_TRUE(gateway_->Start());
    port_ = gateway_->SmtpPorts().at(0);
    thread_ = std::thread([this] { gateway_->Run(); });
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
  // A session up to the 354 of DATA, for the recipients.
  std::unique_ptr<Client> UpToData(const std::vector<std::string>& recipients) {
    auto client = Connect();
    EXPECT_EQ(Code(client->Reply()), "220");
    EXPECT_EQ(Code(client->Ask("EHLO client.example")), "250");
    EXPECT_EQ(Code(client->Ask("MAIL FROM:<ups@site.example>")), "250");
    for (const std::string& to : recipients) {
      EXPECT_EQ(Code(client->Ask("RCPT TO:<" + to + ">")), "250") << to;
    }
    EXPECT_EQ(Code(client->Ask("DATA")), "354");
    return client;
  }
  std::vector<StoredPage> PagesInTheFile() {
    std::string reason;
    auto reader = OpenSqliteQueue(dir_.file("queue.db"), SyncMode::kFull, reason);
    EXPECT_TRUE(reader) << reason;
    return reader ? reader->List() : std::vector<StoredPage>{};
  }
  std::string MetricsText() { return gateway_->Counts().Render({}, 0); }
  bool Counted(const std::string& sample) {
    return MetricsText().find(sample + "\n") != std::string::npos;
  }

  TempDir dir_{"smtp-server"};
  std::string logPath_ = dir_.file("log");
  UniqueFd logFile_{open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)};
  Log log_{logFile_.Get()};
  std::function<void(GatewayConfig&)> configure_;
  std::unique_ptr<Gateway> gateway_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A pipelining client sends the whole envelope at once: each command gets its reply in order,
// the unknown recipient alone is refused, and the 250 after the message comes when the pages
// of both classes are in the file.
TEST_F(SmtpServerTest, APipelinedMailIsAnsweredInOrderAndOnlyOnceItsPagesAreInTheFile) {
  Start();
  auto client = Connect();
  EXPECT_EQ(Code(client->Reply()), "220");
  client->Send(
      "EHLO client.example\r\nMAIL FROM:<ups@site.example>\r\nRCPT TO:<oncall@pager.example>\r\n"
      "RCPT TO:<nobody@pager.example>\r\nRCPT TO:<1234568+alarm@pager.example>\r\nDATA\r\n");
  for (const char* code : {"250", "250", "250", "550", "250", "354"}) {
    EXPECT_EQ(Code(client->Reply()), code);
  }
  client->Send(Message("ups-1@site.example", "UPS on battery", "Mains lost.\r\n..dotted"));
  EXPECT_EQ(client->Reply(), "250 2.0.0 Ok: queued");
  const std::vector<StoredPage> pages = PagesInTheFile();
  ASSERT_EQ(pages.size(), 2U);
  for (const StoredPage& page : pages) {
    EXPECT_EQ(page.text, "UPS on battery - Mains lost. .dotted");
    EXPECT_EQ(PageSourceName(page.source), "smtp");
  }
  EXPECT_EQ(pages[0].address, 1234568);
  EXPECT_EQ(pages[0].priority, Priority::kAlarm);
  EXPECT_EQ(pages[1].address, 1234567);
  EXPECT_EQ(pages[1].priority, Priority::kNormal);
  EXPECT_EQ(Code(client->Ask("QUIT")), "221");
  EXPECT_TRUE(Counted("kestranid_smtp_mails_total{result=\"accepted\"} 1"));
  EXPECT_TRUE(Counted("kestranid_smtp_refusals_total{reason=\"recipient\"} 1"));
}

// A mail server that sends the same mail again (its answer was lost) pages no one twice; the
// same Message-ID to another recipient (a mail split over two transactions) is paged.
TEST_F(SmtpServerTest, TheSameMailAgainIsAnsweredAsPagedAndPagesNoOne) {
  Start();
  for (int i = 0; i < 2; ++i) {
    auto client = UpToData({"oncall@pager.example"});
    client->Send(Message("disk-7@site.example", "Disk full", "db1"));
    EXPECT_EQ(client->Reply(), i == 0 ? "250 2.0.0 Ok: queued" : "250 2.0.0 Ok: already paged");
  }
  auto other = UpToData({"night-duty@pager.example"});
  other->Send(Message("disk-7@site.example", "Disk full", "db1"));
  EXPECT_EQ(other->Reply(), "250 2.0.0 Ok: queued");
  // Without a Message-ID nothing tells a repeat from a new mail: each is paged.
  auto bare = UpToData({"oncall@pager.example"});
  bare->Send(Message("", "Disk full", "db1"));
  EXPECT_EQ(bare->Reply(), "250 2.0.0 Ok: queued");
  EXPECT_EQ(PagesInTheFile().size(), 3U);
  EXPECT_TRUE(Counted("kestranid_smtp_mails_total{result=\"duplicate\"} 1"));
}

// A queue file that may not grow: sooner or later a mail finds no room and gets 451, so that
// the mail server keeps it; nothing of it is stored, and the session goes on.
TEST_F(SmtpServerTest, AMailTheQueueCannotStoreGets451AndTheSessionGoesOn) {
  Start(SmtpLimits{}, 1);
  auto client = Connect();
  EXPECT_EQ(Code(client->Reply()), "220");
  EXPECT_EQ(Code(client->Ask("HELO client.example")), "250");
  std::string reply;
  std::size_t queued = 0;
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(Code(client->Ask("MAIL FROM:<>")), "250");
    EXPECT_EQ(Code(client->Ask("RCPT TO:<oncall@pager.example>")), "250");
    EXPECT_EQ(Code(client->Ask("DATA")), "354");
    client->Send(Message("fill-" + std::to_string(i), "Fill", std::string(60, 'x')));
    reply = client->Reply();
    if (Code(reply) != "250") break;
    ++queued;
  }
  EXPECT_EQ(reply, "451 4.3.0 Queue cannot store the mail now, try again later");
  EXPECT_EQ(PagesInTheFile().size(), queued);
  EXPECT_EQ(Code(client->Ask("NOOP")), "250");
  EXPECT_TRUE(Counted("kestranid_smtp_mails_total{result=\"deferred\"} 1"));
}

// smtp_networks lets in 10.0.0.0/8 alone: a client on loopback is refused at once and counted.
TEST_F(SmtpServerTest, AClientOutsideTheNetworksIsRefusedAtConnect) {
  configure_ = [](GatewayConfig& config) {
    config.smtpNetworks = {*ParseClientNetwork("10.0.0.0/8")};
  };
  Start();
  auto client = Connect();
  EXPECT_EQ(Code(client->Reply()), "554");
  EXPECT_EQ(client->Reply(), "<closed>");
  EXPECT_TRUE(Counted("kestranid_smtp_refusals_total{reason=\"network\"} 1"));
}

// No whole line within the idle time, or a message not ended in its time while its lines still
// come: 421, the close, and a count; the connection beyond the limit likewise.
TEST_F(SmtpServerTest, TheLimitsEndTheClientThatBrokeThem) {
  SmtpLimits limits;
  limits.idleMs = 400;
  limits.dataMs = 800;
  limits.mostConnections = 2;
  Start(limits);
  auto slow = Connect();
  EXPECT_EQ(Code(slow->Reply()), "220");
  std::string reply = "<timeout>";
  for (int i = 0; i < 20 && reply == "<timeout>"; ++i) {
    slow->Send("N");
    reply = slow->Reply(100);
  }
  EXPECT_EQ(Code(reply), "421");
  EXPECT_EQ(slow->Reply(), "<closed>");

  auto unended = UpToData({"oncall@pager.example"});
  auto third = Connect();
  EXPECT_EQ(Code(third->Reply()), "220");
  auto beyond = Connect();
  EXPECT_EQ(Code(beyond->Reply()), "421");
  reply = "<timeout>";
  for (int i = 0; i < 40 && reply == "<timeout>"; ++i) {
    unended->Send("a line\r\n");
    reply = unended->Reply(100);
  }
  EXPECT_EQ(reply.substr(0, 9), "421 4.4.2");
  EXPECT_EQ(unended->Reply(), "<closed>");
  EXPECT_TRUE(PagesInTheFile().empty());
  // The slow client, the unended message, and the third client, idle meanwhile.
  EXPECT_TRUE(Counted("kestranid_smtp_refusals_total{reason=\"timeout\"} 3")) << MetricsText();
  EXPECT_TRUE(Counted("kestranid_smtp_refusals_total{reason=\"connections\"} 1")) << MetricsText();
}

// A client that sends commands and never reads their replies: the daemon stops reading it once
// the replies fill the socket, and lets it go when they are not taken within the idle time.
TEST_F(SmtpServerTest, AClientThatTakesNoRepliesIsLetGo) {
  SmtpLimits limits;
  limits.idleMs = 400;
  Start(limits);
  const UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int small = 4096;
  ASSERT_EQ(setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::string noops;
  for (int i = 0; i < 4096; ++i) noops += "NOOP\r\n";
  // Sends what the daemon takes, for a while; it stops taking once its replies have no room.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::size_t sent = 0;
  while (std::chrono::steady_clock::now() < until) {
    const ssize_t put = send(fd.Get(), noops.data(), noops.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put > 0) sent += static_cast<std::size_t>(put);
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(sent, 64U * 1024);
  bool counted = false;
  for (int i = 0; i < 100 && !counted; ++i) {
    counted = Counted("kestranid_smtp_refusals_total{reason=\"timeout\"} 1");
    if (!counted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(counted) << MetricsText();
  // What it reads now ends: the connection is gone.
  char buffer[65536];
  ssize_t got = 1;
  for (int i = 0; i < 100000 && got > 0; ++i) got = read(fd.Get(), buffer, sizeof buffer);
  EXPECT_LE(got, 0);
}

}  // namespace
}  // namespace kestrani
