// Real clients page people and teams by name: Perl's Net::SNPP and HylaFAX's sendpage page a
// group, curl posts to a group with a class, Alertmanager's critical alert pages a group as
// high. Every member gets the page once, however many ways the group reaches it, and the queue
// keeps the name each page was asked for beside its address (GET /v1/pages/{id} shows it).
//
// A client that is not installed skips its cases (scripts/install-deps gateway installs them),
// or fails them when KESTRANI_GATEWAY_CLIENTS_REQUIRED is set, as scripts/test-gateway sets it.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/e2e/piped_run.h"
#include "tests/gateway_e2e/alertmanager_run.h"
#include "tests/gateway_e2e/gateway_fixture.h"

namespace gateway_e2e {
namespace {

using Json = nlohmann::json;
using std::chrono::seconds;

const std::string kPerlScript = KESTRANI_SNPP_SCRIPT;
const std::string kSendpage = "/usr/bin/sendpage";

// ward3 reaches the nurse twice (by name and through the team) and the doctor once.
const std::string kRoster = R"(
[pagers.ward3-nurse]
address = 1234567
[pagers.duty-doctor]
address = 654321
[groups.team]
members = ["ward3-nurse", "duty-doctor"]
[groups.ward3]
members = ["ward3-nurse", "team", 2097151]
[receivers.oncall]
to = ["ward3"]
)";
const std::vector<std::int32_t> kWard3 = {1234567, 654321, 2097151};

class Recipients : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    if (HasFatalFailure()) return;
    RestartWithConfig(kRoster);
  }

  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(httpPort()) + target;
  }

  // The frames' addresses, once each member's page came, in the order they came.
  std::vector<std::int32_t> FrameAddresses(std::size_t count) {
    EXPECT_TRUE(WaitForFrames(count, seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no further frame comes
    std::vector<std::int32_t> addresses;
    for (const ReceivedFrame& frame : Frames()) addresses.push_back(frame.address);
    return addresses;
  }

  // What GET /v1/pages/{id} shows of each page of the queue: recipient and priority by address.
  void ExpectEveryPageOf(const std::string& recipient, const std::string& priority) {
    ASSERT_TRUE(WaitUntilAllConfirmed(kWard3.size()));
    for (const QueueRow& row : QueueListing()) {
      const CurlResult got = Curl({Url("/v1/pages/" + std::to_string(row.id))});
      const Json page = Json::parse(got.body, nullptr, false);
      ASSERT_TRUE(page.is_object()) << got.body;
      EXPECT_EQ(page.value("recipient", Json()).dump(), Json(recipient).dump()) << got.body;
      EXPECT_EQ(page.value("priority", ""), priority) << got.body;
    }
  }
};

TEST_F(Recipients, NetSnppPagesAGroupByName) {
  if (access("/usr/share/perl5/Net/SNPP.pm", R_OK) != 0) {
    if (std::getenv("KESTRANI_GATEWAY_CLIENTS_REQUIRED") != nullptr) {
      FAIL() << "Perl's Net::SNPP is not installed";
    }
    GTEST_SKIP() << "Perl's Net::SNPP is not installed (scripts/install-deps gateway)";
  }
  const e2e::PipedResult run =
      e2e::RunPiped("/usr/bin/perl", {kPerlScript, std::to_string(port()), "--pager", "ward3",
                                      "--message", "meeting moved to room 4"});
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(PageIds(run.output).size(), kWard3.size()) << run.output;
  EXPECT_EQ(FrameAddresses(kWard3.size()), kWard3);
  ExpectEveryPageOf("ward3", "normal");
}

TEST_F(Recipients, SendpagePagesAGroupByName) {
  RequirePrograms({kSendpage});
  if (IsSkipped() || HasFatalFailure()) return;
  e2e::PipedOptions options;
  options.env = {{"HOME", dir_.path()}};
  options.timeout = e2e::Duration{30000};
  const e2e::PipedResult run =
      e2e::RunPiped("/usr/bin/setsid",
                    {"-w", kSendpage, "-h", "127.0.0.1:" + std::to_string(port()), "-p", "ward3",
                     "visitors at the front desk"},
                    options);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(FrameAddresses(kWard3.size()), kWard3);
  ExpectEveryPageOf("ward3", "normal");
}

TEST_F(Recipients, CurlPostsToAGroupAndAnAddressWithAClass) {
  RequirePrograms({kCurlProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  const CurlResult posted =
      Curl({"-H", "Content-Type: application/json", "--data-binary",
            R"({"to": ["ward3", 654321], "message": "lift 2 out of order", "priority": "high"})",
            Url("/v1/pages")});
  ASSERT_EQ(posted.httpStatus, 202) << posted.body;
  EXPECT_EQ(FrameAddresses(kWard3.size()), kWard3);
  ExpectEveryPageOf("ward3", "high");

  const CurlResult unknown = Curl({"-H", "Content-Type: application/json", "--data-binary",
                                   R"({"to": ["ward9"], "message": "nobody"})", Url("/v1/pages")});
  EXPECT_EQ(unknown.httpStatus, 400);
  EXPECT_NE(unknown.body.find("ward9"), std::string::npos) << unknown.body;
}

TEST_F(Recipients, AlertmanagersCriticalAlertPagesAGroupAsHigh) {
  RequirePrograms({kCurlProgram, kAlertmanagerProgram, kAmtoolProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  const AlertmanagerRun alertmanager(dir_.path(), Url("/v1/alertmanager"), "1h");
  ASSERT_TRUE(alertmanager.started());
  ASSERT_TRUE(
      alertmanager.FireAlert("KestraniPumpStopped", "pump 3 stopped", {"severity=critical"}));
  EXPECT_EQ(FrameAddresses(kWard3.size()), kWard3) << alertmanager.log();
  ExpectEveryPageOf("ward3", "high");
}

// An unknown name is refused where it is named, and the session goes on to page a known one.
TEST_F(Recipients, AnUnknownNameIsRefusedAndTheSessionGoesOn) {
  SnppSocket snpp(port());
  ASSERT_TRUE(snpp.Connected());
  ASSERT_EQ(snpp.ReadReply().code, 220);
  EXPECT_EQ(snpp.Command("PAGE ward9").code, 550);
  EXPECT_EQ(snpp.Command("PAGE Team").code, 250);
  EXPECT_EQ(snpp.Command("MESS lunch is ready").code, 250);
  EXPECT_EQ(snpp.Command("SEND").code, 250);
  EXPECT_EQ(FrameAddresses(2), (std::vector<std::int32_t>{1234567, 654321}));
}

}  // namespace
}  // namespace gateway_e2e
