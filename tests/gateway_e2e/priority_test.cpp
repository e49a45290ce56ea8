// An alarm goes on air before any backlog of less urgent pages: the simulator paces its answers
// by the airtime of each page at 1200 bit/s, 200 normal pages wait, and an alarm sent over SNPP
// (LEVEl 0) and one over HTTP ("priority": "alarm") must each be the next frame after the one on
// air when they were accepted. Without the sanitizers, each must also be on air within 3 s of its
// acceptance (the page in flight is about 1.2 s of air and its answer).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/gateway_e2e/gateway_fixture.h"
#include "tests/gateway_e2e/http_socket.h"
#include "tests/gateway_e2e/snpp_socket.h"
#include "tests/support/sanitized.h"

namespace gateway_e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 200;
constexpr std::int32_t kFirstBacklogPager = 100000;
const std::string kBacklogText = "switch 17 port 12 link down   ";  // 30 characters

// The position of the first frame to the address, from the frames received; -1 when none came
// within the time.
int WaitForFrameTo(const std::function<std::vector<ReceivedFrame>()>& frames, std::int32_t address,
                   e2e::Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  do {
    const std::vector<ReceivedFrame> got = frames();
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i].address == address) return static_cast<int>(i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return -1;
}

class AlarmFirst : public GatewayTest {
 protected:
  // 200 normal pages to 200 pagers, in POSTs of 32 addresses at most.
  void QueueBacklog() {
    for (int first = 0; first < kBacklog; first += 32) {
      std::string addresses;
      for (int i = first; i < std::min(first + 32, kBacklog); ++i) {
        addresses += (addresses.empty() ? "" : ", ") + std::to_string(kFirstBacklogPager + i);
      }
      std::string body = R"({"addresses": [)";
      body += addresses;
      body += R"(], "message": ")";
      body += kBacklogText;
      body += R"("})";
      const HttpReply reply = Exchange(httpPort(), HttpRequest("POST", "/v1/pages", body));
      ASSERT_EQ(reply.status, 202) << reply.body;
    }
  }

  // Sends the alarm by send(), then checks it is the next frame after those received before it
  // was accepted (one of them may still have been on air) and, without the sanitizers, that it
  // was on air within 3 s.
  void ExpectNextOnAir(std::int32_t address, const std::function<void()>& send) {
    const std::size_t before = Frames().size();
    send();
    if (HasFatalFailure()) return;
    const auto accepted = Clock::now();
    const int position = WaitForFrameTo([this] { return Frames(); }, address, e2e::Duration{30000});
    const auto onAir = Clock::now() - accepted;
    ASSERT_GE(position, 0) << "the alarm to " << address << " never went on air";
    EXPECT_LE(static_cast<std::size_t>(position), before + 1)
        << "frames before the alarm: " << position << ", received at its acceptance: " << before;
    const auto onAirMs = std::chrono::duration_cast<std::chrono::milliseconds>(onAir).count();
    RecordProperty("on_air_ms_" + std::to_string(address), std::to_string(onAirMs));
    if (!kSanitizedBuild) {
      EXPECT_LT(onAirMs, 3000);
    }
    EXPECT_LT(Frames().size(), static_cast<std::size_t>(kBacklog))
        << "the backlog was gone before the alarm: nothing was shown";
  }
};

TEST_F(AlarmFirst, AnAlarmOverSnppAndOneOverHttpOvertakeTwoHundredNormalPages) {
  StopSimulator();
  StartSimulator({"--airtime", "1200"});
  QueueBacklog();
  ASSERT_TRUE(WaitForFrames(2, e2e::Duration{30000}));
  // The backlog as /metrics shows it by class.
  const HttpReply metrics = Exchange(httpPort(), HttpRequest("GET", "/metrics", "", {}));
  const std::string normal = "\nkestranid_queue_depth_by_class{class=\"normal\"} ";
  const std::size_t at = metrics.body.find(normal);
  ASSERT_NE(at, std::string::npos) << metrics.body;
  EXPECT_GT(std::stoi(metrics.body.substr(at + normal.size())), kBacklog / 2) << metrics.body;
  EXPECT_NE(metrics.body.find("\nkestranid_queue_depth_by_class{class=\"alarm\"} 0\n"),
            std::string::npos)
      << metrics.body;

  ExpectNextOnAir(1999999, [this] {
    SnppSocket snpp(port());
    ASSERT_TRUE(snpp.Connected());
    ASSERT_EQ(snpp.ReadReply().code, 220);
    ASSERT_EQ(snpp.Command("LEVE 0").code, 250);
    ASSERT_EQ(snpp.Command("PAGE 1999999").code, 250);
    ASSERT_EQ(snpp.Command("MESS FIRE ALARM ward 3 smoke detector").code, 250);
    const SnppReply sent = snpp.Command("SEND");
    ASSERT_EQ(sent.code, 250) << sent.text;
  });
  ExpectNextOnAir(1888888, [this] {
    const HttpReply reply = Exchange(
        httpPort(),
        HttpRequest(
            "POST", "/v1/pages",
            R"({"address": 1888888, "message": "FIRE ALARM ward 4", "priority": "alarm"})"));
    ASSERT_EQ(reply.status, 202) << reply.body;
  });
}

}  // namespace
}  // namespace gateway_e2e
