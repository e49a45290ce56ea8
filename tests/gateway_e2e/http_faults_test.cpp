// kestranid killed (SIGKILL) between Alertmanager's webhook POST and the answer to it: the relay
// between them cuts that request at the chosen moment and the test kills the daemon there, then
// starts it again on the same queue. Alertmanager sees no answer and retries; the notification
// must page exactly once: not lost when the kill came before the commit, not paged again when it
// came after. The transmitter is away until the daemon is back, so that a kill while a page is on
// the air (which may send it twice, by design) is no part of what is shown here.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "tests/gateway_e2e/alertmanager_run.h"
#include "tests/gateway_e2e/cutting_relay.h"
#include "tests/gateway_e2e/gateway_fixture.h"

namespace gateway_e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct KillCase {
  std::string name;
  bool atTheAnswer;  // the kill once the answer came (after the commit), else at a random moment
  int mostDelayMs;   // of the random moment after the request's first bytes
};

void PrintTo(const KillCase& kill, std::ostream* out) {
  *out << kill.name;
}

class AlertmanagerKill : public GatewayTest, public testing::WithParamInterface<KillCase> {};

TEST_P(AlertmanagerKill, TheRetryPagesOnce) {
  for (const std::string& program : {kAlertmanagerProgram, kAmtoolProgram, kCurlProgram}) {
    if (access(program.c_str(), X_OK) == 0) continue;
    if (std::getenv("KESTRANI_GATEWAY_CLIENTS_REQUIRED") != nullptr) FAIL() << program;
    GTEST_SKIP() << program << " is not installed (scripts/install-deps gateway)";
  }
  const KillCase& kill = GetParam();
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  const milliseconds delay(std::uniform_int_distribution<int>(0, kill.mostDelayMs)(random));
  RestartWithConfig("[receivers.oncall]\naddresses = [345678]\n");
  ASSERT_FALSE(HasFatalFailure());
  StopSimulator();

  std::atomic<int> upstream{httpPort()};
  const pid_t victim = daemonPid();
  const CuttingRelay relay([&upstream] { return upstream.load(); }, "POST /v1/alertmanager",
                           kill.atTheAnswer ? std::nullopt : std::optional<milliseconds>(delay),
                           [victim] { ::kill(victim, SIGKILL); });
  ASSERT_NE(relay.port(), 0);
  const AlertmanagerRun alertmanager(
      dir_.path(), "http://127.0.0.1:" + std::to_string(relay.port()) + "/v1/alertmanager", "1h");
  ASSERT_TRUE(alertmanager.started());
  ASSERT_TRUE(alertmanager.FireAlert("KestraniKilled", "killed while answering"));

  ASSERT_TRUE(WaitFor([&] { return relay.cut(); }, seconds(20))) << alertmanager.log();
  KillDaemon();
  StartDaemon();
  ASSERT_FALSE(HasFatalFailure());
  upstream = httpPort();
  StartSimulator();

  ASSERT_TRUE(WaitForFrames(1, seconds(30))) << "seed " << seed << "; " << alertmanager.log();
  const auto answered = [&] {
    return alertmanager.Counter("alertmanager_notification_requests_total") >
           alertmanager.Counter("alertmanager_notification_requests_failed_total");
  };
  ASSERT_TRUE(WaitFor(answered, seconds(30))) << alertmanager.log();
  EXPECT_GE(alertmanager.Counter("alertmanager_notification_requests_failed_total"), 1);
  std::this_thread::sleep_for(seconds(3));  // a group interval more: time for a second page
  EXPECT_EQ(e2e::Hex(Received()),
            e2e::Hex(PageFrame(345678, "[FIRING:1] KestraniKilled: killed while answering")))
      << "seed " << seed << ", kill " << delay.count() << " ms after the request";
  EXPECT_EQ(QueueListing().size(), 1U);
}

const KillCase kKills[] = {
    {"AfterTheCommitBeforeTheAnswer", true, 0},
    {"AtARandomMomentOfTheRequest", false, 30},
};

INSTANTIATE_TEST_SUITE_P(Webhook, AlertmanagerKill, testing::ValuesIn(kKills),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace gateway_e2e
