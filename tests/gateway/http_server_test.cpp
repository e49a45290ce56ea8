// The HTTP front end on a real loop and real sockets, with a real queue file: 202 comes after the
// commit, the routes' errors, the bearer token, and the limits (header size, body size, slow
// body, connection count) ending only the client that broke them.
#include "gateway/http/http_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "gateway/common/log.h"
#include "gateway/daemon/gateway.h"
#include "gateway/queue/page_queue.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "tests/support/loopback.h"
#include "tests/support/pattern.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

namespace http = boost::beast::http;

constexpr int kWaitMs = 5000;
constexpr std::size_t kBodyLimit = HttpLimits{}.mostBodyBytes;
constexpr int kClosed = 0;     // Answer::status: the connection ended first
constexpr int kTimedOut = -1;  // Answer::status: nothing came in time

struct Answer {
  int status = kTimedOut;
  std::string body;
  std::string allow;
  std::string authenticate;
};

// A blocking client: sends bytes, reads each answer with Beast's parser, with a time limit.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(ConnectToLoopback(port)) {}
  bool Connected() const { return fd_.Get() >= 0; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fd_.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  Answer Read(int waitMs = kWaitMs) {
    http::response_parser<http::string_body> parser;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    parser.eager(true);
    while (!parser.is_done()) {
      boost::system::error_code error;
      const std::size_t used = parser.put(boost::asio::buffer(pending_), error);
      pending_.erase(0, used);
      if (error && error != http::error::need_more) return Answer{kClosed, "<bad answer>", {}, {}};
      if (parser.is_done() || (used > 0 && !pending_.empty())) continue;
      const int got = Receive(deadline);
      if (got <= 0) return Answer{got < 0 ? kTimedOut : kClosed, {}, {}, {}};
    }
    const auto& message = parser.get();
    return Answer{static_cast<int>(message.result_int()), message.body(),
                  std::string(message[http::field::allow]),
                  std::string(message[http::field::www_authenticate])};
  }
  Answer Ask(const std::string& request) {
    Send(request);
    return Read();
  }
  // True when the server ends the connection within waitMs, whatever it sent before.
  bool EndsWithin(int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      const int got = Receive(deadline);
      if (got <= 0) return got == 0;
      pending_.clear();
    }
  }

 private:
  // Appends what comes; the count, 0 at the end of the stream (or a reset), -1 at the deadline.
  int Receive(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd_.Get(), POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return -1;
    char buffer[4096];
    const ssize_t got = read(fd_.Get(), buffer, sizeof buffer);
    if (got <= 0) return 0;
    pending_.append(buffer, static_cast<std::size_t>(got));
    return static_cast<int>(got);
  }

  UniqueFd fd_;
  std::string pending_;
};

std::string Request(const std::string& method, const std::string& target,
                    const std::string& headers = {}, const std::string& body = {}) {
  return method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers +
         (body.empty() && method == "GET"
              ? std::string()
              : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
         "\r\n" + body;
}

constexpr char kJson[] = "Content-Type: application/json\r\n";

std::string PostPage(const std::string& body, const std::string& headers = kJson) {
  return Request("POST", "/v1/pages", headers, body);
}

bool IsJsonError(const Answer& answer) {
  const auto json = nlohmann::json::parse(answer.body, nullptr, false);
  return json.is_object() && json.contains("error") && json["error"].is_string();
}

class HttpServerTest : public testing::Test {
 protected:
  void Start(HttpSettings settings = {}, std::int64_t capPages = 0, GatewayConfig config = {}) {
    GatewaySettings gateway;
    gateway.config = std::move(config);
    gateway.config.queuePath = dir_.file("queue.db");
    gateway.config.listen = {};
    gateway.config.local = "";  // no local socket: nothing outside the test's folder
    gateway.config.http = {{"127.0.0.1", 0}};
    gateway.tokenOnLoopback = settings.tokenOnLoopback;
    gateway.httpLimits = settings.limits;
    gateway.transmitter = [this] { return TransmitterStatus{portOpen_.load(), 0}; };
    gateway.writerPageCap = capPages;
    gateway_ = std::make_unique<Gateway>(std::move(gateway), log_);
    ASSERT_TRUE(gateway_->Start());
    port_ = gateway_->HttpPorts().at(0);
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
  std::vector<StoredPage> PagesInTheFile() {
    std::string reason;
    auto reader = OpenSqliteQueue(dir_.file("queue.db"), SyncMode::kNormal, reason);
    EXPECT_TRUE(reader) << reason;
    return reader ? reader->List() : std::vector<StoredPage>{};
  }
  bool StillServes() { return Connect()->Ask(Request("GET", "/healthz")).status == 200; }
  std::string MetricsText() { return gateway_->Counts().Render(Metrics::Snapshot{}, 0); }

  TempDir dir_{"http-server"};
  UniqueFd null_{open("/dev/null", O_WRONLY | O_CLOEXEC)};
  Log log_{null_.Get()};
  std::atomic<bool> portOpen_{true};
  std::unique_ptr<Gateway> gateway_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(HttpServerTest, APostIsAnsweredWhenItsPageIsInTheFileAndCanBeAskedAfter) {
  Start();
  auto client = Connect();
  const Answer posted = client->Ask(PostPage(R"({"address": 1234567, "message": "db1 down"})"));
  ASSERT_EQ(posted.status, 202) << posted.body;
  // Another connection to the file sees the page the moment the answer came.
  const auto pages = PagesInTheFile();
  ASSERT_EQ(pages.size(), 1U);
  EXPECT_EQ(pages[0].address, 1234567);
  EXPECT_EQ(PageSourceName(pages[0].source), "http");
  const auto ids = nlohmann::json::parse(posted.body, nullptr, false);
  ASSERT_TRUE(ids.contains("ids")) << posted.body;
  EXPECT_EQ(ids["ids"], nlohmann::json::array({pages[0].id}));
  // The same connection, kept alive, asks for it.
  const Answer page = client->Ask(Request("GET", "/v1/pages/" + std::to_string(pages[0].id)));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("queued"), std::string::npos) << page.body;
  EXPECT_TRUE(SearchPattern(MetricsText(), "pages_accepted_total\\{source=\"http\"\\} 1"))
      << MetricsText();
}

TEST_F(HttpServerTest, ABodyAfter100ContinueIsTaken) {
  Start();
  auto client = Connect();
  const std::string body = R"({"address": 8, "message": "x"})";
  client->Send(
      "POST /v1/pages HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
      "Expect: 100-continue\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(client->Read().status, 100);
  EXPECT_EQ(client->Ask(body).status, 202);
}

TEST_F(HttpServerTest, BadRequestsGetTheirStatusAsJsonAndTheConnectionGoesOn) {
  Start();
  const struct {
    std::string request;
    int status;
    std::string allow;
  } cases[] = {
      {Request("GET", "/v2/pages"), 404, ""},
      {Request("GET", "/v1/pages/123456789"), 404, ""},
      {Request("GET", "/v1/pages/abc"), 404, ""},
      {Request("GET", "/v1/pages/1/x"), 404, ""},
      {Request("GET", "/v1/pages"), 405, "POST"},
      {Request("POST", "/metrics", kJson, "{}"), 405, "GET"},
      {Request("DELETE", "/v1/pages/1"), 405, "GET"},
      {PostPage(R"({"address": 8, "message": "x"})", "Content-Type: text/plain\r\n"), 415, ""},
      {PostPage(R"({"address": 8, "message": "x"})", ""), 415, ""},
      {PostPage(R"({"address": 8, "mess)"), 400, ""},
  };
  auto client = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const Answer answer = client->Ask(c.request);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(IsJsonError(answer)) << answer.body;
    EXPECT_EQ(answer.allow, c.allow);
  }
  EXPECT_TRUE(PagesInTheFile().empty());
  EXPECT_TRUE(SearchPattern(MetricsText(), "endpoint=\"/v1/pages\",status=\"415\"\\} 2"))
      << MetricsText();
}

TEST_F(HttpServerTest, TheTokenIsRequiredWhereTheListenerAsksForItAndCounted) {
  HttpSettings settings;
  settings.tokenOnLoopback = true;
  GatewayConfig config;
  config.httpToken = "s3cret-token";
  Start(settings, 0, std::move(config));
  const std::string page = R"({"address": 8, "message": "x"})";
  auto client = Connect();
  for (const std::string& authorization :
       {std::string(), std::string("Authorization: Bearer s3cret-tokem\r\n"),
        std::string("Authorization: Bearer s3cret-token-and-more\r\n"),
        std::string("Authorization: Basic s3cret-token\r\n")}) {
    SCOPED_TRACE(authorization);
    const Answer refused = client->Ask(PostPage(page, kJson + authorization));
    EXPECT_EQ(refused.status, 401);
    EXPECT_TRUE(IsJsonError(refused)) << refused.body;
    EXPECT_EQ(refused.authenticate, "Bearer");
  }
  EXPECT_EQ(client->Ask(Request("GET", "/metrics")).status, 401);
  EXPECT_TRUE(PagesInTheFile().empty());
  EXPECT_EQ(client->Ask(Request("GET", "/healthz")).status, 200);
  EXPECT_EQ(
      client->Ask(PostPage(page, kJson + std::string("Authorization: bearer s3cret-token\r\n")))
          .status,
      202);
  EXPECT_TRUE(SearchPattern(MetricsText(), "unauthorized_requests_total 5")) << MetricsText();
}

// The token, the names and the receivers are read at each request: a reload holds from the next.
TEST_F(HttpServerTest, TheRoutesFollowAReloadOfTheConfig) {
  HttpSettings settings;
  settings.tokenOnLoopback = true;
  GatewayConfig config;
  config.httpToken = "old-token";
  Start(settings, 0, config);
  const std::string toOncall = R"({"to": ["oncall"], "message": "x"})";
  const std::string notification = R"({"version": "4", "groupKey": "g", "status": "firing",
      "receiver": "ward", "commonLabels": {}, "alerts": [{"status": "firing",
      "labels": {"alertname": "X"}, "annotations": {}, "fingerprint": "f1"}]})";
  const auto with = [](const char* token) {
    return kJson + std::string("Authorization: Bearer ") + token + "\r\n";
  };
  auto client = Connect();
  const Answer unknown = client->Ask(PostPage(toOncall, with("old-token")));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_NE(unknown.body.find("unknown recipient oncall"), std::string::npos) << unknown.body;
  EXPECT_EQ(
      client->Ask(Request("POST", "/v1/alertmanager", with("old-token"), notification)).status,
      400);

  config.httpToken = "new-token";
  config.pagers = {{"ward3-nurse", 1001, 0}};
  GroupEntry oncall;
  oncall.name = "oncall";
  oncall.members = {{"ward3-nurse", 0}};
  config.groups = {oncall};
  config.receivers.resize(1);
  config.receivers[0].name = "ward";
  config.receivers[0].to = {{"oncall", 0}, {"", 1002}};
  gateway_->Config().Replace(config);

  EXPECT_EQ(client->Ask(PostPage(toOncall, with("old-token"))).status, 401);
  EXPECT_EQ(client->Ask(PostPage(toOncall, with("new-token"))).status, 202);
  EXPECT_EQ(
      client->Ask(Request("POST", "/v1/alertmanager", with("new-token"), notification)).status,
      200);
  std::vector<std::int32_t> addresses;
  for (const StoredPage& page : PagesInTheFile()) addresses.push_back(page.address);
  EXPECT_EQ(addresses, (std::vector<std::int32_t>{1001, 1001, 1002}));
}

TEST_F(HttpServerTest, HealthFollowsThePortAndTheQueue) {
  Start(HttpSettings{}, 1);
  auto client = Connect();
  EXPECT_EQ(client->Ask(Request("GET", "/healthz")).body, "ok\n");
  portOpen_ = false;
  const Answer closedPort = client->Ask(Request("GET", "/healthz"));
  EXPECT_EQ(closedPort.status, 503);
  EXPECT_NE(closedPort.body.find("port"), std::string::npos) << closedPort.body;
  portOpen_ = true;
  // The file may not grow: sooner or later a page finds no room, answered 503, stored not at all.
  const std::string page = R"({"address": 8, "message": ")" + std::string(300, 'x') + "\"}";
  std::size_t accepted = 0;
  Answer answer;
  for (int i = 0; i < 100 && (answer = client->Ask(PostPage(page))).status == 202; ++i) {
    accepted += nlohmann::json::parse(answer.body)["ids"].size();
  }
  EXPECT_EQ(answer.status, 503);
  EXPECT_TRUE(IsJsonError(answer)) << answer.body;
  EXPECT_EQ(PagesInTheFile().size(), accepted);
  const Answer health = client->Ask(Request("GET", "/healthz"));
  EXPECT_EQ(health.status, 503);
  EXPECT_NE(health.body.find("queue"), std::string::npos) << health.body;
}

TEST_F(HttpServerTest, AnOversizedHeaderEndsThatConnectionOnly) {
  Start();
  auto hostile = Connect();
  hostile->Send(Request("GET", "/healthz", "X-Filler: " + std::string(9000, 'x') + "\r\n"));
  const Answer answer = hostile->Read();
  EXPECT_TRUE(answer.status == 431 || answer.status == kClosed) << answer.status;
  EXPECT_TRUE(hostile->EndsWithin(kWaitMs));
  EXPECT_TRUE(StillServes());
}

TEST_F(HttpServerTest, ABodyOverTheLimitIs413AndOneAtTheLimitIsRead) {
  Start();
  auto hostile = Connect();
  const Answer tooLarge = hostile->Ask(PostPage(std::string(kBodyLimit + 1, ' ')));
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_TRUE(IsJsonError(tooLarge)) << tooLarge.body;
  EXPECT_TRUE(hostile->EndsWithin(kWaitMs));
  // Exactly the limit reaches the page rules (whatever they make of it).
  const std::string atLimit = R"({"address": 8, "message": "x"})";
  const Answer read =
      Connect()->Ask(PostPage(atLimit + std::string(kBodyLimit - atLimit.size(), ' ')));
  EXPECT_NE(read.status, 413);
  EXPECT_NE(read.status, kClosed);
}

TEST_F(HttpServerTest, ARequestNotWholeInTimeEndsThatConnectionWhileOthersAreServed) {
  HttpSettings settings;
  settings.limits.requestMs = 300;
  Start(settings);
  auto slow = Connect();
  slow->Send(
      "POST /v1/pages HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
      "Content-Length: 100\r\n\r\n{\"addr");
  const auto started = std::chrono::steady_clock::now();
  // Bytes trickle in, but the request as a whole is late.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    slow->Send("e");
  }
  EXPECT_TRUE(StillServes());
  EXPECT_EQ(slow->Read(3000).status, kClosed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
  EXPECT_TRUE(PagesInTheFile().empty());
}

TEST_F(HttpServerTest, AConnectionBeyondTheLimitGets503AndTheOthersGoOn) {
  HttpSettings settings;
  settings.limits.mostConnections = 2;
  Start(settings);
  auto first = Connect();
  auto second = Connect();
  EXPECT_EQ(first->Ask(Request("GET", "/healthz")).status, 200);  // both are in by now
  EXPECT_EQ(second->Ask(Request("GET", "/healthz")).status, 200);
  auto third = Connect();
  const Answer refused = third->Read();
  EXPECT_EQ(refused.status, 503);
  EXPECT_TRUE(IsJsonError(refused)) << refused.body;
  EXPECT_TRUE(third->EndsWithin(kWaitMs));
  EXPECT_EQ(first->Ask(PostPage(R"({"address": 8, "message": "x"})")).status, 202);
  second.reset();
  // The place that the closed one left is free again.
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    served = Connect()->Ask(Request("GET", "/healthz")).status == 200;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

TEST_F(HttpServerTest, StopClosesTheConnectionsAndTheListener) {
  Start();
  auto client = Connect();
  EXPECT_EQ(client->Ask(Request("GET", "/healthz")).status, 200);
  gateway_->Stop();
  EXPECT_TRUE(client->EndsWithin(kWaitMs));
  thread_.join();  // the loop ran out of work
  Client late(port_);
  EXPECT_FALSE(late.Connected());
}

// Repeats are paged once: the same Idempotency-Key answers the first ids, and an Alertmanager
// notification sent again within the window is answered 200 and not queued again.
TEST_F(HttpServerTest, RepeatsAreAnsweredWithoutQueueingAgain) {
  GatewayConfig config;
  config.receivers.resize(1);
  config.receivers[0].name = "oncall";
  config.receivers[0].addresses = {1234567};
  Start({}, 0, std::move(config));
  auto client = Connect();
  const std::string keyed = kJson + std::string("Idempotency-Key: job-42\r\n");
  const Answer first = client->Ask(PostPage(R"({"address": 8, "message": "x"})", keyed));
  const Answer again = client->Ask(PostPage(R"({"address": 8, "message": "x"})", keyed));
  EXPECT_EQ(first.status, 202);
  EXPECT_EQ(again.status, 202);
  EXPECT_EQ(again.body, first.body);
  const std::string notification = R"({"version": "4", "groupKey": "{}:{alertname=\"X\"}",
      "status": "firing", "receiver": "oncall", "groupLabels": {"alertname": "X"},
      "commonLabels": {"alertname": "X"}, "commonAnnotations": {}, "externalURL": "",
      "truncatedAlerts": 0, "alerts": [{"status": "firing", "labels": {"alertname": "X"},
      "annotations": {"summary": "disk full"}, "startsAt": "2024-01-01T00:00:00Z",
      "endsAt": "0001-01-01T00:00:00Z", "generatorURL": "", "fingerprint": "abc123"}]})";
  const std::string alert = Request("POST", "/v1/alertmanager", kJson, notification);
  EXPECT_EQ(client->Ask(alert).status, 200);
  EXPECT_EQ(client->Ask(alert).status, 200);
  const auto pages = PagesInTheFile();
  ASSERT_EQ(pages.size(), 2U);
  EXPECT_EQ(pages[1].address, 1234567);
  EXPECT_EQ(PageSourceName(pages[1].source), "alertmanager");
  EXPECT_TRUE(SearchPattern(MetricsText(), "source=\"alertmanager\"\\} 1")) << MetricsText();
  const std::string unknown = Request("POST", "/v1/alertmanager", kJson,
                                      R"({"version": "4", "receiver": "nobody", "alerts": []})");
  EXPECT_EQ(client->Ask(unknown).status, 400);
}

}  // namespace
}  // namespace kestrani
