// kestrani through a running gateway: the same command and the same lines as a run on the port,
// the frame on the wire once and byte for byte the same, the exit status from the transmitter's
// answer as the gateway recorded it (0 confirmed, 3 given up, 4 still queued at the end of the
// answer wait); a login from a file only its owner may read; a gateway that refuses or cannot be
// reached is status 1 with its reason, and the port is never used instead.
#include <crypt.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/piped_run.h"
#include "tests/e2e/terminal.h"
#include "tests/gateway_e2e/gateway_fixture.h"

namespace gateway_e2e {
namespace {

const std::string kKestrani = KESTRANI_PROGRAM;

// The frame of a run's page: start, 'R', the seven address digits, 0x8A, the message, end.
std::string FrameOf(const std::string& address, const std::string& message) {
  return "\x19R" + address + "\x8A" + message + "\x18";
}

class Handoff : public GatewayTest {
 protected:
  // kestrani with its port COM6 on the simulator's link, standard input /dev/null.
  e2e::PipedResult Kestrani(const std::vector<std::string>& args, e2e::Environment env = {}) {
    e2e::PipedOptions options;
    options.env = std::move(env);
    options.env.emplace_back("KESTRANI_COM6", linkPath_);
    options.timeout = e2e::Duration{60000};
    return e2e::RunPiped(kKestrani, args, options);
  }
  std::string Gateway() const { return "127.0.0.1:" + std::to_string(port()); }
};

struct AnswerCase {
  std::string name;
  std::vector<std::string> simulator;  // its options
  std::string config;                  // the gateway's
  int status;
  std::string answerLine;
};

class AnswerThroughTheGateway : public Handoff, public testing::WithParamInterface<AnswerCase> {};

// The same run through the gateway and then straight on the port, against the same answer.
TEST_P(AnswerThroughTheGateway, PrintsWhatARunOnThePortPrints) {
  const AnswerCase& c = GetParam();
  StopSimulator();
  StartSimulator(c.simulator);
  RestartWithConfig(c.config);
  const std::vector<std::string> args = {"6", "1234567", "hello", "ward", "3"};
  const e2e::PipedResult through = Kestrani(args, {{"KESTRANI_GATEWAY", Gateway()}});
  EXPECT_EQ(through.status, c.status) << through.errors;
  EXPECT_NE(through.errors.find("KESTRANI_GATEWAY: page 1 handed to the gateway at " + Gateway()),
            std::string::npos)
      << through.errors;
  const std::string frame = FrameOf("1234567", "hello ward 3 ");
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(frame)) << "once, byte for byte";

  StopDaemon();
  const e2e::PipedResult direct = Kestrani(args);
  EXPECT_EQ(direct.status, c.status) << direct.errors;
  EXPECT_EQ(through.output, direct.output);
  EXPECT_NE(direct.output.find(c.answerLine), std::string::npos) << direct.output;
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(frame + frame));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerThroughTheGateway,
    testing::Values(AnswerCase{"Confirmed", {}, "", 0, "End of msg OK\r\n"},
                    AnswerCase{
                        "Refused", {"--reply", "194552"}, "attempts = 1\n", 3, "End of msg ER\r\n"},
                    AnswerCase{"JunkBeforeTheMarker",
                               // a second apart: two reads however loaded the machine
                               {"--reply", "41", "--reply", "194f4b", "--gap", "1000"},
                               "",
                               0,
                               "Status: 1, Len: 1, ASCII: 65, Input: A\r\nEnd of msg OK\r\n"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// kestranid holding the port: the same command as ever goes through the gateway's local socket,
// with the lines and the frame of a run on the free port.
TEST_F(Handoff, APortTheGatewayHoldsGoesThroughItsLocalSocket) {
  localSocket_ = dir_.file("kestranid.sock");
  StopDaemon();
  StartDaemon();
  const std::vector<std::string> args = {"6", "1234567", "hello"};
  const auto started = std::chrono::steady_clock::now();
  const e2e::PipedResult through = Kestrani(args);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(through.status, 0) << through.errors;
  EXPECT_NE(through.errors.find("kestrani: COM6 is held by kestranid (process " +
                                std::to_string(daemonPid()) +
                                "): page 1 handed to the gateway at unix:" + localSocket_ + "\n"),
            std::string::npos)
      << through.errors;
  std::cout << "through the local socket in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  const std::string frame = FrameOf("1234567", "hello ");
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(frame));

  StopDaemon();
  const e2e::PipedResult direct = Kestrani(args);
  EXPECT_EQ(direct.status, 0) << direct.errors;
  EXPECT_EQ(through.output, direct.output);
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(frame + frame));
}

// The gateway holds the port but has no local socket: the run says so and ends 1; it neither
// waits for the port nor sends anything.
TEST_F(Handoff, AGatewayWithoutItsLocalSocketIsSaid) {
  struct stat facts {};
  if (stat("/run/kestrani/kestranid.sock", &facts) == 0) {
    GTEST_SKIP() << "a gateway of this machine has the default local socket";
  }
  const e2e::PipedResult run = Kestrani({"6", "1234567", "hello"});
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_NE(
      run.errors.find("COM6 is held by kestranid (process " + std::to_string(daemonPid()) +
                      "): cannot connect to the gateway at unix:/run/kestrani/kestranid.sock"),
      std::string::npos)
      << run.errors;
  EXPECT_EQ(Received(), "");
}

// A transmitter that does not answer: status 4 at the end of the wait, the page kept and sent
// again once the transmitter answers.
TEST_F(Handoff, APageNotYetConfirmedIsStatusFourAndTheGatewaySendsItLater) {
  StopSimulator();
  StartSimulator({"--silent"});
  RestartWithConfig(
      "answer_timeout = 0.5\n[priorities.normal]\nretry_first = 0.5\n"
      "retry_longest = 1\nattempts = 0\n");
  const e2e::PipedResult run =
      Kestrani({"6", "1234567", "silent", "transmitter"},
               {{"KESTRANI_GATEWAY", Gateway()}, {"KESTRANI_ANSWER_WAIT", "1500"}});
  EXPECT_EQ(run.status, 4) << run.errors;
  EXPECT_NE(run.errors.find("page 1 at the gateway " + Gateway() +
                            " is queued and not yet confirmed; the gateway keeps it and will send "
                            "it: do not send it again"),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(run.output.find("End of msg"), std::string::npos) << run.output;

  StopSimulator();
  StartSimulator();
  EXPECT_TRUE(WaitUntilAllConfirmed(1, e2e::Duration{30000}));
}

// On a terminal the wait has no bound: it lasts until the answer or a key, and the key that ends it
// answers the prompt too, as on the port.
TEST_F(Handoff, OnATerminalAKeyEndsTheWaitAndThePageStaysQueued) {
  StopSimulator();
  StartSimulator({"--silent"});
  RestartWithConfig("answer_timeout = 1\n");  // the stop at the end waits for the frame on air
  e2e::TerminalOptions options;
  options.env = {{"KESTRANI_GATEWAY", Gateway()}, {"KESTRANI_COM6", linkPath_}};
  e2e::Terminal terminal(kKestrani, {"6", "1234567", "on", "a", "terminal"}, options);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitForText("Waiting for answer after sending"));
  ASSERT_TRUE(terminal.waitForText("handed to the gateway"));
  // Past the bound of a run without a terminal, it still waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_TRUE(terminal.running());
  terminal.type("\r");
  ASSERT_TRUE(terminal.waitForExit());
  EXPECT_EQ(terminal.exitStatus(), 4) << terminal.dump();
  EXPECT_TRUE(terminal.waitForText("do not send it again")) << terminal.dump();
  const std::vector<QueueRow> rows = QueueListing();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].state, "confirmed");
}

// Twenty runs at once: twenty frames of their own (a tracked page is never joined), all confirmed.
TEST_F(Handoff, TwentyRunsAtOnceAreTwentyFramesAllConfirmed) {
  const std::string script =
      "for i in $(seq 10 29); do (\"$0\" 6 1234567 run $i </dev/null >/dev/null 2>\"$1/err.$i\";"
      " echo $? >\"$1/status.$i\") & done; wait";
  e2e::PipedOptions options;
  options.env = {{"KESTRANI_GATEWAY", Gateway()}, {"KESTRANI_ANSWER_WAIT", "60000"}};
  options.timeout = e2e::Duration{120000};
  const e2e::PipedResult all =
      e2e::RunPiped("/bin/sh", {"-c", script, kKestrani, dir_.path()}, options);
  ASSERT_EQ(all.status, 0) << all.errors;
  for (int i = 10; i < 30; ++i) {
    EXPECT_EQ(e2e::ReadFileBytes(dir_.file("status." + std::to_string(i))), "0\n")
        << i << ": " << e2e::ReadFileBytes(dir_.file("err." + std::to_string(i)));
  }
  const std::vector<ReceivedFrame> frames = Frames();
  ASSERT_EQ(frames.size(), 20u);
  for (int i = 10; i < 30; ++i) {
    EXPECT_EQ(CountText(frames, "run " + std::to_string(i) + " "), 1u) << i;
  }
}

std::string UserName() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_name : "";
}

// A gateway with users: the login comes from a file only its owner may read; every refusal is
// status 1 with its reason, and nothing is queued for it.
TEST_F(Handoff, TheLoginComesFromAFileOnlyItsOwnerMayRead) {
  const std::string user = UserName();
  ASSERT_FALSE(user.empty());
  const std::string password = "handoff-login-secret";
  crypt_data work{};
  const char* hash = crypt_r(password.c_str(), "$6$handofftest$", &work);
  ASSERT_NE(hash, nullptr);
  RestartWithConfig("[users." + user + "]\npassword_hash = \"" + hash + "\"\n");
  KeepSecret(password);
  const auto loginFile = [this, &user](const std::string& name, const std::string& secret,
                                       mode_t mode) {
    std::string path = dir_.file(name);
    std::ofstream(path) << user << "\n" << secret << "\n";
    chmod(path.c_str(), mode);
    return path;
  };
  const std::string right = loginFile("right", password, 0600);
  const std::string wrong = loginFile("wrong", password + "x", 0600);
  const std::string open = loginFile("open", password, 0644);

  const e2e::PipedResult taken =
      Kestrani({"6", "1234567", "logged", "in"},
               {{"KESTRANI_GATEWAY", Gateway()}, {"KESTRANI_GATEWAY_LOGIN", right}});
  EXPECT_EQ(taken.status, 0) << taken.errors;
  EXPECT_EQ(taken.errors.find(password), std::string::npos);

  struct Refusal {
    std::string login;  // the file, or none
    std::string gateway;
    std::string reason;
  };
  const Refusal refusals[] = {
      {wrong, Gateway(),
       "the gateway at " + Gateway() + " refused the login of " + user + ": 550 Login Failed"},
      {open, Gateway(),
       "KESTRANI_GATEWAY_LOGIN: " + open +
           " may be read or written by others than its owner (mode 0644): make it 0600"},
      {"", Gateway(), "the gateway at " + Gateway() + " refused the page: 550 Login Required"},
      {right, "127.0.0.1:1", "cannot connect to the gateway at 127.0.0.1:1: Connection refused"},
      {"", "gateway.example:444", "KESTRANI_GATEWAY: \"gateway.example:444\" has no IP address"},
  };
  for (const Refusal& refusal : refusals) {
    e2e::Environment env = {{"KESTRANI_GATEWAY", refusal.gateway}};
    if (!refusal.login.empty()) env.emplace_back("KESTRANI_GATEWAY_LOGIN", refusal.login);
    const e2e::PipedResult run = Kestrani({"6", "1234567", "refused"}, env);
    EXPECT_EQ(run.status, 1) << refusal.reason;
    EXPECT_NE(run.errors.find("kestrani: " + refusal.reason), std::string::npos) << run.errors;
    EXPECT_NE(run.output.find("Status: 0, WriteCount: 19\r\nError: unable to send\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.errors.find(password), std::string::npos);
  }
  EXPECT_EQ(QueueListing().size(), 1u);
  EXPECT_EQ(Frames().size(), 1u);
}

// A gateway that KESTRANI_GATEWAY names and that is not there: status 1, and the free port is not
// used instead.
TEST_F(Handoff, AGatewayNamedButAwayIsNeverASendOnThePort) {
  StopDaemon();
  for (const std::string& gateway : {std::string("127.0.0.1:1"), std::string("nonsense")}) {
    const e2e::PipedResult run =
        Kestrani({"6", "1234567", "nowhere"}, {{"KESTRANI_GATEWAY", gateway}});
    EXPECT_EQ(run.status, 1) << run.errors;
  }
  EXPECT_EQ(Received(), "");
}

// The gateway pages control bytes as '?' and a tab as a blank: the reason line says so.
TEST_F(Handoff, AControlByteTheGatewayChangesIsSaid) {
  const e2e::PipedResult run =
      Kestrani({"6", "1234567", "tab\there"}, {{"KESTRANI_GATEWAY", Gateway()}});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.output.find("MSG: tab\there \r\n"), std::string::npos) << run.output;
  EXPECT_NE(run.errors.find("the gateway pages a tab as a blank and other control bytes as '?': 1 "
                            "byte of its frame differ"),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(FrameOf("1234567", "tab here ")));
}

}  // namespace
}  // namespace gateway_e2e
