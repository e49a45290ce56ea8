// Real HTTP clients nobody here wrote talk to kestranid's HTTP front end: curl posts a page and
// follows it until the transmitter confirmed it, promtool checks the metrics text, and Debian's
// Alertmanager sends a webhook notification, then its repeats, which must page only once.
//
// A client that is not installed skips its cases (scripts/install-deps gateway installs them),
// or fails them when KESTRANI_GATEWAY_CLIENTS_REQUIRED is set, as scripts/test-gateway sets it.
#include <unistd.h>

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

// The value of a series (its name and labels as written) in an exposition text; -1 when absent.
double SeriesValue(const std::string& exposition, const std::string& series) {
  const std::size_t at = exposition.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  return std::stod(exposition.substr(at + series.size() + 2));
}

class HttpClients : public GatewayTest {
 protected:
  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(httpPort()) + target;
  }
  CurlResult PostPage(const std::string& body, const std::vector<std::string>& headers = {}) {
    std::vector<std::string> args = {"-H", "Content-Type: application/json", "--data-binary", body};
    for (const std::string& header : headers) args.insert(args.end(), {"-H", header});
    args.push_back(Url("/v1/pages"));
    return Curl(args);
  }
  // GETs the page until its state is `state`; the last JSON read.
  Json PollPage(std::int64_t id, const std::string& state) {
    Json page;
    for (int i = 0; i < 150; ++i) {
      const CurlResult got = Curl({Url("/v1/pages/" + std::to_string(id))});
      page = Json::parse(got.body, nullptr, false);
      if (got.httpStatus == 200 && page.is_object() && page.value("state", "") == state) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return page;
  }
};

std::vector<std::int64_t> Ids(const CurlResult& result) {
  const Json json = Json::parse(result.body, nullptr, false);
  std::vector<std::int64_t> ids;
  if (!json.is_object() || !json.contains("ids") || !json["ids"].is_array()) return ids;
  for (const Json& id : json["ids"]) {
    if (id.is_number_integer()) ids.push_back(id.get<std::int64_t>());
  }
  return ids;
}

// curl posts a page with an idempotency key and again with the same key: the second answers the
// first one's id and queues nothing. The page is followed with GET until it is confirmed, its one
// attempt shown with its time, outcome and the transmitter's answer in hex.
TEST_F(HttpClients, CurlPostsAndFollowsThePageUntilConfirmed) {
  RequirePrograms({kCurlProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string text =
      "posted with curl \xE2\x82\xAC"
      "5";
  KeepSecret("posted with curl");
  const std::string body = Json{{"address", 1234567}, {"message", text}}.dump();
  const CurlResult first = PostPage(body, {"Idempotency-Key: curl-test-1"});
  ASSERT_EQ(first.httpStatus, 202) << first.body << first.errors;
  const std::vector<std::int64_t> ids = Ids(first);
  ASSERT_EQ(ids.size(), 1U) << first.body;
  const CurlResult again = PostPage(body, {"Idempotency-Key: curl-test-1"});
  EXPECT_EQ(again.httpStatus, 202) << again.body;
  EXPECT_EQ(Ids(again), ids) << again.body;

  const Json page = PollPage(ids[0], "confirmed");
  ASSERT_EQ(page.value("state", ""), "confirmed") << page.dump();
  ASSERT_TRUE(page.contains("attempts") && page["attempts"].is_array()) << page.dump();
  ASSERT_EQ(page["attempts"].size(), 1U) << page.dump();
  const Json& attempt = page["attempts"][0];
  EXPECT_TRUE(attempt.contains("at")) << attempt.dump();
  EXPECT_EQ(attempt.value("outcome", ""), "confirmed") << attempt.dump();
  const std::string answer = attempt.value("answer", "");
  EXPECT_FALSE(answer.empty()) << attempt.dump();
  EXPECT_EQ(answer.find_first_not_of("012345679abcdefABCDEF"), std::string::npos) << answer;

  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for a stray copy
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(PageFrame(1234567,
                                                     "posted with curl \x80"
                                                     "5")));
  EXPECT_EQ(QueueListing().size(), 1U);
  EXPECT_EQ(Curl({Url("/v1/pages/" + std::to_string(ids[0] + 1000))}).httpStatus, 404);
}

// /metrics after pages over SNPP and HTTP, and a refused request, passes promtool's check, and
// counts what happened.
TEST_F(HttpClients, PromtoolPassesTheMetrics) {
  RequirePrograms({kCurlProgram, "/usr/bin/promtool"});
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(SendPage(port(), 1234567, "over snpp for the metrics"));
  ASSERT_EQ(PostPage(R"({"address": 765432, "message": "over http for the metrics"})").httpStatus,
            202);
  ASSERT_EQ(PostPage(R"({"address": "nowhere", "message": "refused"})").httpStatus, 400);
  ASSERT_TRUE(WaitUntilAllConfirmed(2));
  const CurlResult metrics = Curl({Url("/metrics")});
  ASSERT_EQ(metrics.httpStatus, 200) << metrics.errors;
  e2e::PipedOptions options;
  options.input = metrics.body;
  const e2e::PipedResult check = e2e::RunPiped("/usr/bin/promtool", {"check", "metrics"}, options);
  EXPECT_EQ(check.status, 0) << check.output << check.errors << "\n" << metrics.body;
  const std::pair<std::string, double> kSeries[] = {
      {R"(kestranid_pages_accepted_total{source="snpp"})", 1},
      {R"(kestranid_pages_accepted_total{source="http"})", 1},
      {R"(kestranid_pages_finished_total{outcome="confirmed"})", 2},
      {R"(kestranid_http_requests_total{endpoint="/v1/pages",status="400"})", 1},
      {"kestranid_transmitter_port_open", 1},
      {"kestranid_queue_depth", 0}};
  for (const auto& [series, value] : kSeries) {
    EXPECT_EQ(SeriesValue(metrics.body, series), value) << series << " in\n" << metrics.body;
  }
  EXPECT_EQ(Curl({Url("/healthz")}).httpStatus, 200);
}

// Alertmanager fires one alert to the receiver oncall: its page reaches the pager the receiver
// names, in the default template's text; Alertmanager's repeats of the same notification (every
// 3 s) are answered but page no more.
TEST_F(HttpClients, AlertmanagerPagesOnceThoughItRepeats) {
  RequirePrograms({kCurlProgram, kAlertmanagerProgram, kAmtoolProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  RestartWithConfig("[receivers.oncall]\naddresses = [234567]\n");
  ASSERT_FALSE(HasFatalFailure());
  const AlertmanagerRun alertmanager(dir_.path(), Url("/v1/alertmanager"), "3s");
  ASSERT_TRUE(alertmanager.started());
  ASSERT_TRUE(alertmanager.FireAlert("KestraniDiskFull", "disk full on host a"));
  KeepSecret("disk full on host a");
  ASSERT_TRUE(WaitForFrames(1, seconds(20))) << alertmanager.log();
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (alertmanager.Counter("alertmanager_notification_requests_total") < 3 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_GE(alertmanager.Counter("alertmanager_notification_requests_total"), 3)
      << alertmanager.log();
  EXPECT_EQ(alertmanager.Counter("alertmanager_notification_requests_failed_total"), 0)
      << alertmanager.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(e2e::Hex(Received()),
            e2e::Hex(PageFrame(234567, "[FIRING:1] KestraniDiskFull: disk full on host a")));
  const std::string metrics = Curl({Url("/metrics")}).body;
  EXPECT_EQ(SeriesValue(metrics, R"(kestranid_pages_accepted_total{source="alertmanager"})"), 1)
      << metrics;
  EXPECT_GE(SeriesValue(metrics, "kestranid_duplicates_suppressed_total"), 2) << metrics;
}

}  // namespace
}  // namespace gateway_e2e
