// Bad and hostile HTTP requests over raw sockets: each gets its status and a JSON error, or its
// connection ends where no answer is due, while a well-behaved client's page goes through. Then
// a crowd beyond the connection limit, and the bearer token on a listener beyond loopback (in a
// network namespace of the test's own, so that nothing listens on the machine's networks).
#include <sched.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "tests/e2e/piped_run.h"
#include "tests/gateway_e2e/gateway_fixture.h"
#include "tests/gateway_e2e/http_socket.h"
#include "tests/support/printable.h"

namespace gateway_e2e {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kEnded = 0;  // no answer due: the connection must end (after an error answer, if any)
constexpr const char* kAnyField = "*";

struct BadRequest {
  std::string name;
  std::string request;    // the bytes as they go out
  int status;             // or kEnded
  std::string field;      // of the JSON error; kAnyField: not looked at
  int heldBackBytes = 0;  // so many bytes at the end never go out
};

void PrintTo(const BadRequest& bad, std::ostream* out) {
  *out << bad.name;
}

std::string PostPages(const std::string& body, const std::string& type = "application/json") {
  return HttpRequest("POST", "/v1/pages", body, {"Content-Type: " + type});
}

std::string Notification(const std::string& receiver) {
  const Json alert = {{"status", "firing"},
                      {"labels", {{"alertname", "X"}}},
                      {"annotations", {{"summary", "s"}}},
                      {"startsAt", "2026-01-01T00:00:00Z"},
                      {"endsAt", "0001-01-01T00:00:00Z"},
                      {"generatorURL", ""},
                      {"fingerprint", "0123456789abcdef"}};
  const Json body = {{"version", "4"},
                     {"groupKey", "{}:{alertname=\"X\"}"},
                     {"truncatedAlerts", 0},
                     {"status", "firing"},
                     {"receiver", receiver},
                     {"groupLabels", {{"alertname", "X"}}},
                     {"commonLabels", Json::object()},
                     {"commonAnnotations", Json::object()},
                     {"externalURL", "http://am"},
                     {"alerts", {alert}}};
  return HttpRequest("POST", "/v1/alertmanager", body.dump());
}

std::string Words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "word ";
  return text;
}

const BadRequest kBadRequests[] = {
    {"MalformedJson", PostPages(R"({"address": 1234567, "message": "cut)"), 400, ""},
    {"NotAnObject", PostPages(R"([1234567, "text"])"), 400, ""},
    {"AddressAsString", PostPages(R"({"address": "1234567", "message": "x"})"), 400, "address"},
    {"AddressAsFraction", PostPages(R"({"address": 1234567.5, "message": "x"})"), 400, "address"},
    {"MessageAsNumber", PostPages(R"({"address": 1234567, "message": 42})"), 400, "message"},
    {"AddressAboveTheRange", PostPages(R"({"address": 2097152, "message": "x"})"), 400, "address"},
    {"AddressNegative", PostPages(R"({"address": -1, "message": "x"})"), 400, "address"},
    {"NoAddress", PostPages(R"({"message": "x"})"), 400, "address"},
    {"OneOfTheAddressesBad", PostPages(R"({"addresses": [1234567, 99999999], "message": "x"})"),
     400, "addresses"},
    {"EmptyMessage", PostPages(R"({"address": 1234567, "message": ""})"), 400, "message"},
    {"MessageOverFourParts", PostPages(Json{{"address", 1234567}, {"message", Words(400)}}.dump()),
     400, "message"},
    {"HoldUntilNoTime",
     PostPages(R"({"address": 1234567, "message": "x", "hold_until": "tomorrow"})"), 400,
     "hold_until"},
    {"BodyOver64KiB",
     PostPages(Json{{"address", 1234567}, {"message", std::string(70000, 'x')}}.dump()), 413,
     kAnyField},
    {"TextPlain", PostPages(R"({"address": 1234567, "message": "x"})", "text/plain"), 415,
     kAnyField},
    {"UnknownRoute", HttpRequest("GET", "/v1/nothing", ""), 404, kAnyField},
    {"WrongMethod", HttpRequest("DELETE", "/v1/pages", ""), 405, kAnyField},
    {"UnknownPage", HttpRequest("GET", "/v1/pages/987654321", ""), 404, kAnyField},
    {"UnknownReceiver", Notification("nobody"), 400, "receiver"},
    {"BodyThatNeverArrives", PostPages(R"({"address": 1234567, "message": "never sent"})"), kEnded,
     kAnyField, 30},
    {"HeadersOver8KiB", HttpRequest("GET", "/healthz", "", {"X-Filler: " + std::string(9000, 'h')}),
     kEnded, kAnyField},
};

// The JSON error's fault, or none when the body is a JSON error with the field asked for.
std::optional<std::string> ErrorFault(const HttpReply& reply, const std::string& field) {
  const Json json = Json::parse(reply.body, nullptr, false);
  if (!json.is_object() || !json.contains("error") || !json["error"].is_string() ||
      json["error"].get<std::string>().empty() || !json.contains("field") ||
      !json["field"].is_string()) {
    return "no JSON error: " + Printable(reply.body);
  }
  if (field != kAnyField && json["field"] != field) return "field " + json["field"].dump();
  return std::nullopt;
}

// Sends the request and checks what comes back.
testing::AssertionResult RunBadRequest(int port, const BadRequest& bad) {
  HttpSocket client(port);
  if (!client.Connected()) return testing::AssertionFailure() << "no connection";
  const std::string_view sent(bad.request.data(), bad.request.size() - bad.heldBackBytes);
  const auto start = std::chrono::steady_clock::now();
  client.SendUntilAnswered(sent);
  const HttpReply reply = client.ReadResponse(seconds(20));
  if (bad.status == kEnded) {
    if (reply.status != -1 && reply.status < 400) {
      return testing::AssertionFailure() << "answered " << reply.status;
    }
    if (!client.Closed(seconds(20))) return testing::AssertionFailure() << "still open";
    if (bad.heldBackBytes == 0) return testing::AssertionSuccess();
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= seconds(9) && waited <= seconds(15)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "ended after " << std::chrono::duration_cast<milliseconds>(waited).count() << " ms";
  }
  if (reply.status != bad.status) {
    return testing::AssertionFailure()
           << "status " << reply.status << ", not " << bad.status << ": " << Printable(reply.body);
  }
  if (const auto fault = ErrorFault(reply, bad.field)) return testing::AssertionFailure() << *fault;
  return testing::AssertionSuccess();
}

class BadHttpRequest : public GatewayTest, public testing::WithParamInterface<BadRequest> {};

TEST_P(BadHttpRequest, GetsItsErrorWhileAGoodClientIsServed) {
  const BadRequest& bad = GetParam();
  testing::AssertionResult outcome = testing::AssertionFailure();
  std::thread attacker([&] { outcome = RunBadRequest(httpPort(), bad); });
  std::this_thread::sleep_for(milliseconds(100));
  const std::string good = "served beside " + bad.name;
  const HttpReply served =
      Exchange(httpPort(), PostPages(Json{{"address", 654321}, {"message", good}}.dump()));
  EXPECT_EQ(served.status, 202) << served.body;
  attacker.join();
  EXPECT_TRUE(outcome);

  ASSERT_TRUE(WaitForFrames(1));
  std::this_thread::sleep_for(milliseconds(300));  // time for a stray frame
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(PageFrame(654321, good)));
}

INSTANTIATE_TEST_SUITE_P(Table, BadHttpRequest, testing::ValuesIn(kBadRequests),
                         [](const auto& info) { return info.param.name; });

using HostileHttp = GatewayTest;

// The listeners are announced before the sender has opened the transmitter's port (on a thread of
// its own): until then /healthz answers 503, on a busy machine for a while. Success once it
// answers 200.
testing::AssertionResult WaitUntilServing(int port, const std::string& host = "127.0.0.1") {
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  for (;;) {
    const HttpReply reply = Exchange(port, HttpRequest("GET", "/healthz", ""), host);
    if (reply.status == 200) return testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() > deadline) {
      return testing::AssertionFailure() << "/healthz: " << reply.status << " " << reply.body;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// A well-behaved client connected first, then 100 more at once: 63 of them are kept, the 37
// beyond the 64 connections get 503 and are closed; the first client's page still goes through on
// its connection, and once the crowd has gone a new connection is served again.
TEST_F(HostileHttp, OneHundredConnectionsBeyondTheLimit) {
  ASSERT_TRUE(WaitUntilServing(httpPort()));
  HttpSocket good(httpPort());
  ASSERT_TRUE(good.Send(HttpRequest("GET", "/healthz", "")));
  ASSERT_EQ(good.ReadResponse().status, 200);
  std::vector<std::unique_ptr<HttpSocket>> crowd;
  crowd.reserve(100);
  for (int i = 0; i < 100; ++i) crowd.push_back(std::make_unique<HttpSocket>(httpPort()));
  std::this_thread::sleep_for(seconds(1));
  int refused = 0;
  for (const auto& client : crowd) {
    ASSERT_TRUE(client->Connected());
    const HttpReply reply = client->ReadResponse(milliseconds(1));
    refused += reply.status == 503 && !ErrorFault(reply, kAnyField) && client->Closed() ? 1 : 0;
  }
  EXPECT_EQ(refused, 37);
  ASSERT_TRUE(good.Send(PostPages(R"({"address": 1234567, "message": "beside a crowd"})")));
  EXPECT_EQ(good.ReadResponse().status, 202);
  EXPECT_TRUE(WaitForFrames(1));
  crowd.clear();
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(Exchange(httpPort(), HttpRequest("GET", "/healthz", "")).status, 200);
}

// The daemon in a network namespace of the test's own, where lo holds 10.77.0.1 too: a listener
// there is beyond loopback, yet reachable from nowhere else. Skipped where namespaces cannot be
// made (not root).
class BearerToken : public GatewayTest {
 protected:
  void SetUp() override {
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace of its own (not root?)";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"link", "set", "lo", "up"},
          std::vector<std::string>{"addr", "add", "10.77.0.1/32", "dev", "lo"}}) {
      const e2e::PipedResult run = e2e::RunPiped("/usr/sbin/ip", args);
      ASSERT_EQ(run.status, 0) << run.errors;
    }
    GatewayTest::SetUp();
  }
};

struct TokenCase {
  std::string target;
  std::string authorization;  // the header line, or none when empty
  int status;
};

TEST_F(BearerToken, RequiredOnEveryEndpointButHealthz) {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 32; ++i) token += "0123456789abcdef"[random() % 16];
  KeepSecret(token);
  const std::string tokenFile = dir_.file("token");
  std::ofstream(tokenFile) << token << "\n";
  chmod(tokenFile.c_str(), 0600);

  // Beyond loopback without a token the daemon will not start.
  const e2e::PipedResult refused = e2e::RunPiped(
      kDaemonProgram, {"--config", configPath_, "--device", linkPath_, "--listen", "127.0.0.1:0",
                       "--local", "", "--http", "10.77.0.1:0", "--queue", dir_.file("other.db")});
  EXPECT_NE(refused.status, 0) << refused.errors;
  EXPECT_FALSE(refused.timedOut);

  httpListen_ = "10.77.0.1:0";
  RestartWithConfig("http_token_file = \"" + tokenFile + "\"\n");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitUntilServing(httpPort(), "10.77.0.1"));
  const std::string page = R"({"address": 1234567, "message": "with the token"})";
  // The token with its last digit changed (to one it is not).
  const std::string wrongLast = token.substr(0, 31) + (token.back() == '0' ? "1" : "0");
  const TokenCase kCases[] = {
      {"/v1/pages", "", 401},
      {"/v1/pages", "Authorization: Bearer " + wrongLast, 401},
      {"/v1/pages", "Authorization: Bearer " + token + "x", 401},
      {"/v1/pages", "Authorization: Basic " + token, 401},
      {"/v1/pages", "Authorization: Bearer " + token, 202},
      {"/metrics", "", 401},
      {"/healthz", "", 200},
  };
  for (const TokenCase& row : kCases) {
    std::vector<std::string> headers = {"Content-Type: application/json"};
    if (!row.authorization.empty()) headers.push_back(row.authorization);
    const bool post = row.target == "/v1/pages";
    const HttpReply reply = Exchange(
        httpPort(), HttpRequest(post ? "POST" : "GET", row.target, post ? page : "", headers),
        "10.77.0.1");
    EXPECT_EQ(reply.status, row.status) << row.target << " " << row.authorization;
    const auto fault = row.status == 401 ? ErrorFault(reply, kAnyField) : std::nullopt;
    EXPECT_FALSE(fault.has_value()) << row.authorization << ": " << fault.value_or("");
  }
  const HttpReply metrics =
      Exchange(httpPort(), HttpRequest("GET", "/metrics", "", {"Authorization: Bearer " + token}),
               "10.77.0.1");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.body.find("\nkestranid_unauthorized_requests_total 5\n"), std::string::npos)
      << metrics.body;
  EXPECT_TRUE(WaitForFrames(1));
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(PageFrame(1234567, "with the token")));
}

}  // namespace
}  // namespace gateway_e2e
