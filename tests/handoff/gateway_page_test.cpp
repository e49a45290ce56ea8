// The conversation with a gateway against a scripted one on a loopback port: each line the client
// sends is checked against the script, and the script's replies come back, so that what the client
// makes of a reply (a refusal, a tag, the answer, a connection that ends) is seen alone.
#include "handoff/gateway_page.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrani {
namespace {

// One step of the script: the line expected from the client (empty: none, only the reply, as the
// greeting), and the reply (kNoReply: none; empty: the connection is closed instead).
constexpr char kNoReply[] = "(no reply)";

struct Step {
  std::string expected;
  std::string reply;
};

class ScriptedGateway {
 public:
  explicit ScriptedGateway(std::vector<Step> script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool listening =
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        listen(listener_, 1) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    EXPECT_TRUE(listening) << "the scripted gateway could not listen";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedGateway() {
    thread_.join();
    close(listener_);
  }
  ScriptedGateway(const ScriptedGateway&) = delete;
  ScriptedGateway& operator=(const ScriptedGateway&) = delete;

  GatewayAddress Address() const {
    GatewayAddress address;
    address.host = "127.0.0.1";
    address.port = std::to_string(port_);
    return address;
  }
  // The lines the client sent that the script did not expect, after the end.
  const std::vector<std::string>& Unexpected() const { return unexpected_; }

 private:
  void Serve() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::string input;
    for (const Step& step : script_) {
      if (!step.expected.empty()) {
        const std::string line = ReadLine(client, input);
        if (line != step.expected) unexpected_.push_back(line + " (wanted " + step.expected + ")");
      }
      if (step.reply == kNoReply) continue;
      if (step.reply.empty()) break;
      const std::string reply = step.reply + "\r\n";
      if (send(client, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
    }
    close(client);
  }

  static std::string ReadLine(int client, std::string& input) {
    for (;;) {
      const std::size_t end = input.find("\r\n");
      if (end != std::string::npos) {
        std::string line = input.substr(0, end);
        input.erase(0, end + 2);
        return line;
      }
      char bytes[256];
      const ssize_t got = recv(client, bytes, sizeof bytes, 0);
      if (got <= 0) return "(closed)";
      input.append(bytes, static_cast<std::size_t>(got));
    }
  }

  std::vector<Step> script_;
  std::vector<std::string> unexpected_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

const std::vector<Step> kUpToSend = {
    {"", "220 ready"},          {"2WAY", "250 OK"},
    {"PAGE 1234567", "250 OK"}, {"DATA", "354 Begin"},
    {"..dot first ", kNoReply},  // the text, dot-stuffed
    {".", "250 Message OK"},    {"SEND", "960 17 4711081512345678 OK, Message QUEUED"},
};

std::vector<Step> Then(std::vector<Step> steps) {
  std::vector<Step> script = kUpToSend;
  script.insert(script.end(), steps.begin(), steps.end());
  return script;
}

TEST(GatewayPageTest, FollowsThePageUntilItsAnswerAsleepBetweenQuestions) {
  const std::string question = "MSTA 17 4711081512345678";
  ScriptedGateway gateway(Then({{question, "960 17 261217214500+0000 queued"},
                                {question, "960 17 261217214500+0000 queued"},
                                {question, "880 17 261217214501+0000 Delivered, answer 19 4f 4b"},
                                {"QUIT", "221 Bye"}}));
  GatewayPage page(gateway.Address(), std::nullopt);
  std::string reason;
  ASSERT_TRUE(page.Hand(1234567, ".dot first ", reason)) << reason;
  EXPECT_EQ(page.Id(), 17);
  std::vector<std::int32_t> pauses;
  const GatewayOutcome outcome = page.Follow(kNoTimeLimit, [&pauses](std::int32_t ms) {
    pauses.push_back(ms);
    return false;
  });
  EXPECT_EQ(outcome.kind, GatewayOutcome::Kind::kConfirmed);
  EXPECT_EQ(outcome.answer, "\x19OK");
  EXPECT_EQ(pauses, (std::vector<std::int32_t>{kFirstPollMs, kFirstPollMs}));
  EXPECT_TRUE(gateway.Unexpected().empty()) << testing::PrintToString(gateway.Unexpected());
}

TEST(GatewayPageTest, AKeyOrTheBoundEndsTheWaitWithThePageStillWaiting) {
  const std::string question = "MSTA 17 4711081512345678";
  ScriptedGateway gateway(
      Then({{question, "960 17 261217214500+0000 queued"}, {"QUIT", "221 Bye"}}));
  GatewayPage page(gateway.Address(), std::nullopt);
  std::string reason;
  ASSERT_TRUE(page.Hand(1234567, ".dot first ", reason)) << reason;
  const GatewayOutcome outcome = page.Follow(kNoTimeLimit, [](std::int32_t) { return true; });
  EXPECT_EQ(outcome.kind, GatewayOutcome::Kind::kWaiting);
  EXPECT_EQ(outcome.words, "");
}

TEST(GatewayPageTest, RefusalsAndEndsAreSaidInTheGatewaysWords) {
  struct Case {
    std::vector<Step> script;
    std::string reason;
  };
  const std::string at = "the gateway at 127.0.0.1:";
  const Case cases[] = {
      {{{"", "421 Too many connections"}}, "did not greet as SNPP does: 421 Too many connections"},
      {{{"", ""}}, "closed the connection"},
      {{{"", "220 ready"}, {"2WAY", "500 Command Not Implemented"}, {"QUIT", "221 Bye"}},
       "refused the page: 500 Command Not Implemented"},
      {{{"", "220 ready"},
        {"2WAY", "250 OK"},
        {"PAGE 1234567", "550 Invalid Pager ID"},
        {"QUIT", "221 Bye"}},
       "refused the page: 550 Invalid Pager ID"},
      {{{"", "220 ready"}, {"2WAY", ""}}, "closed the connection"},
      {{{"", "220 ready"}, {"2WAY", "no code at all"}, {"QUIT", "221 Bye"}}, "no code at all"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ScriptedGateway gateway(cases[i].script);
    GatewayPage page(gateway.Address(), std::nullopt);
    std::string reason;
    EXPECT_FALSE(page.Hand(1234567, ".dot first ", reason)) << i;
    EXPECT_NE(reason.find(cases[i].reason), std::string::npos) << i << ": " << reason;
  }
  // A SEND without a message tag is no page handed over.
  std::vector<Step> untagged(kUpToSend.begin(), kUpToSend.end() - 1);
  untagged.push_back({"SEND", "960 OK, Message QUEUED"});
  untagged.push_back({"QUIT", "221 Bye"});
  ScriptedGateway gateway(untagged);
  GatewayPage page(gateway.Address(), std::nullopt);
  std::string reason;
  EXPECT_FALSE(page.Hand(1234567, ".dot first ", reason));
  EXPECT_NE(reason.find("took the page but gave no message tag"), std::string::npos) << reason;
}

TEST(GatewayPageTest, TheLoginGoesFirstAndItsRefusalNamesTheUser) {
  ScriptedGateway gateway(
      {{"", "220 ready"}, {"LOGI alice s3cret words", "550 Login Failed"}, {"QUIT", "221 Bye"}});
  GatewayPage page(gateway.Address(), GatewayLogin{"alice", "s3cret words"});
  std::string reason;
  EXPECT_FALSE(page.Hand(1234567, "text", reason));
  EXPECT_NE(reason.find("refused the login of alice: 550 Login Failed"), std::string::npos)
      << reason;
  EXPECT_EQ(reason.find("s3cret"), std::string::npos);
  EXPECT_TRUE(gateway.Unexpected().empty()) << testing::PrintToString(gateway.Unexpected());
}

}  // namespace
}  // namespace kestrani
