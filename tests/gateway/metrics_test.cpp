// The gateway's metrics: the exposition text for a few events line by line, the gauges read off
// a snapshot (in all and by class), the buckets of the confirmation times, the config's last
// reload, label escaping, counts from several threads at once, and promtool's own check of the
// text when promtool is installed.
#include "gateway/metrics/metrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "gateway/metrics/exposition_text.h"
#include "tests/e2e/piped_run.h"

using namespace kestrani;

namespace {

// A fixed scrape time in Unix milliseconds, so every age and timestamp in the text is known in
// advance. For example, a snapshot whose oldest page was accepted at kNowMs - 61250 renders an age
// of 61.250.
constexpr UnixMs kNowMs = 1766000000000;

// Matches whole lines only. The leading "\n" lets the first line match, and the trailing "\n"
// stops a prefix from passing, so "...} 4" does not match a line reading "...} 40". The text's
// last line must end in a newline to be found.
bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// A little of everything, one event of each kind that is not counted among them.
void MakeEvents(Metrics& metrics) {
  // Two pages from SNPP in one call, so the snpp line reads 2.
  metrics.PagesAccepted(PageSource::kSnpp, 2);
  metrics.PagesAccepted(PageSource::kHttp, 1);
  // A count of zero adds nothing, so the http line stays at 1.
  metrics.PagesAccepted(PageSource::kHttp, 0);
  metrics.PageFinished(PageState::kConfirmed);
  // Queued is not among the outcomes the text lists, so this call shows on no line of
  // kestranid_pages_finished_total.
  metrics.PageFinished(PageState::kQueued);
  metrics.AttemptMade(AttemptOutcome::kRefused);
  metrics.AttemptMade(AttemptOutcome::kConfirmed);
  metrics.DuplicateSuppressed();
  // Two requests with the same endpoint and status fold into one line with the count 2.
  metrics.HttpRequest("/v1/pages", 202);
  metrics.HttpRequest("/v1/pages", 202);
  metrics.HttpRequest("/v1/pages/{id}", 404);
  // An endpoint outside the known set is reported as endpoint="other", so the path itself never
  // appears as a label value.
  metrics.HttpRequest("/etc/passwd", 404);
  // A status outside the known set is reported as status="other", while the endpoint keeps its own
  // name.
  metrics.HttpRequest("/healthz", 1000);
  metrics.Unauthorized();
  // Joined pages are summed: 2 plus 0 gives the 2 in the expected text.
  metrics.PagesJoined(2);
  metrics.PagesJoined(0);
  // 1500 ms is 1.5 s. The first bucket that holds it is le="2", and it adds 1.500 to the normal
  // class's sum.
  metrics.PageConfirmed(Priority::kNormal, 1500);
  // It lands in le="0.5" and adds nothing to the sum, so the normal sum stays 1.500.
  metrics.PageConfirmed(Priority::kNormal, -40);  // the clock was set back: 0
  // 7200000 ms is 7200 s, past the last finite bound of 3600. Only the alarm class's +Inf bucket
  // counts it.
  metrics.PageConfirmed(Priority::kAlarm, 7200000);
  // It shows in none of the four class lines: high and low stay at zero, and the other classes'
  // counts are unchanged by it.
  metrics.PageConfirmed(static_cast<Priority>(kPriorityCount), 1);  // none of the enum
  // A refused reload half a minute before the scrape. The timestamp becomes 1765999970.000 and the
  // success gauge 0, so a refused reload still moves the timestamp.
  metrics.ConfigReloaded(false, kNowMs - 30000);
}

// The le bounds of the confirmation histogram, in seconds.
const char* const kBounds[] = {"0.5", "1",   "2",   "5",    "10",   "30",  "60",
                               "120", "300", "600", "1800", "3600", "+Inf"};

// The lines of kestranid_page_confirmation_seconds for one class: cumulative counts, one per
// bound of kBounds.
std::string ConfirmationLines(const char* priority, const std::vector<int>& cumulative,
                              const char* sum) {
  const std::string labels = std::string("class=\"") + priority + "\"";
  std::string text;
  // Entry i is printed against bound i, so cumulative may have no more entries than kBounds. The
  // tests always pass one entry per bound, the last being the +Inf count.
  for (std::size_t i = 0; i < cumulative.size(); ++i) {
    text += "kestranid_page_confirmation_seconds_bucket{" + labels + ",le=\"" + kBounds[i] +
            "\"} " + std::to_string(cumulative[i]) + "\n";
  }
  // The count line repeats the last cumulative entry, the +Inf bucket. The sum is passed in as
  // ready text with its three decimals.
  return text + "kestranid_page_confirmation_seconds_sum{" + labels + "} " + sum + "\n" +
         "kestranid_page_confirmation_seconds_count{" + labels + "} " +
         std::to_string(cumulative.back()) + "\n";
}

// One alarm page accepted 2.5 s before kNowMs, and two normal pages whose oldest was accepted
// 61.25 s before. High and low keep their default entries, which render as depth 0 and age 0.000.
DepthByClass SomeDepths() {
  DepthByClass depths;
  depths[PriorityIndex(Priority::kAlarm)] = {1, kNowMs - 2500};
  depths[PriorityIndex(Priority::kNormal)] = {2, kNowMs - 61250};
  return depths;
}

// The whole text is compared at once. This fixes the order of the families, the order of label
// values within each (zero lines included), and the three-decimal seconds.
TEST(Metrics, RenderWritesEachFamilyWithItsHelpAndType) {
  Metrics metrics;
  MakeEvents(metrics);
  // The SMTP front end's counters are reached through Smtp() and render as the last two families,
  // after the config gauges.
  metrics.Smtp().Counted(SmtpMetrics::Mail::kDeferred);
  metrics.Smtp().Counted(SmtpMetrics::Refusal::kNetwork);
  metrics.Smtp().Counted(SmtpMetrics::Refusal::kNetwork);
  metrics.Smtp().Counted(SmtpMetrics::Refusal::kLine);
  // The gauges come from this snapshot and the now passed to Render; the counters above play no
  // part in them.
  Metrics::Snapshot snapshot;
  snapshot.queueDepth = 3;
  snapshot.oldestQueuedAcceptedMs = kNowMs - 61250;
  snapshot.portOpen = true;
  snapshot.lastConfirmedMs = 1765999999007;
  snapshot.depthByClass = SomeDepths();
  // One zero per bound, for the classes that had no confirmation.
  const std::vector<int> none(std::size(kBounds), 0);
  // The normal class's cumulative counts trace its two confirmations. The one clamped to 0 ms
  // enters at le="0.5" and the 1500 ms one at le="2", giving 1, 1, 2 and then 2 to the end. The
  // alarm class's single 7200 s confirmation shows only in +Inf.
  const std::string expected =
      "# HELP kestranid_pages_accepted_total Pages taken into the queue, by front end.\n"
      "# TYPE kestranid_pages_accepted_total counter\n"
      "kestranid_pages_accepted_total{source=\"snpp\"} 2\n"
      "kestranid_pages_accepted_total{source=\"http\"} 1\n"
      "kestranid_pages_accepted_total{source=\"alertmanager\"} 0\n"
      "kestranid_pages_accepted_total{source=\"tap\"} 0\n"
      "kestranid_pages_accepted_total{source=\"espa\"} 0\n"
      "kestranid_pages_accepted_total{source=\"smtp\"} 0\n"
      "# HELP kestranid_pages_finished_total Pages that reached a final state, by state.\n"
      "# TYPE kestranid_pages_finished_total counter\n"
      "kestranid_pages_finished_total{outcome=\"confirmed\"} 1\n"
      "kestranid_pages_finished_total{outcome=\"failed\"} 0\n"
      "kestranid_pages_finished_total{outcome=\"expired\"} 0\n"
      "kestranid_pages_finished_total{outcome=\"cancelled\"} 0\n"
      "# HELP kestranid_attempts_total Attempts to send a page, by the answer.\n"
      "# TYPE kestranid_attempts_total counter\n"
      "kestranid_attempts_total{result=\"confirmed\"} 1\n"
      "kestranid_attempts_total{result=\"refused\"} 1\n"
      "kestranid_attempts_total{result=\"unconfirmed\"} 0\n"
      "# HELP kestranid_pages_joined_total Pages that went to the transmitter joined to the frame "
      "of another page.\n"
      "# TYPE kestranid_pages_joined_total counter\n"
      "kestranid_pages_joined_total 2\n"
      "# HELP kestranid_duplicates_suppressed_total Repeated requests answered without queueing "
      "pages again.\n"
      "# TYPE kestranid_duplicates_suppressed_total counter\n"
      "kestranid_duplicates_suppressed_total 1\n"
      "# HELP kestranid_http_requests_total HTTP requests answered, by endpoint and status.\n"
      "# TYPE kestranid_http_requests_total counter\n"
      "kestranid_http_requests_total{endpoint=\"/v1/pages\",status=\"202\"} 2\n"
      "kestranid_http_requests_total{endpoint=\"/v1/pages/{id}\",status=\"404\"} 1\n"
      "kestranid_http_requests_total{endpoint=\"/healthz\",status=\"other\"} 1\n"
      "kestranid_http_requests_total{endpoint=\"other\",status=\"404\"} 1\n"
      "# HELP kestranid_unauthorized_requests_total HTTP requests refused for a wrong or missing "
      "token.\n"
      "# TYPE kestranid_unauthorized_requests_total counter\n"
      "kestranid_unauthorized_requests_total 1\n"
      "# HELP kestranid_page_confirmation_seconds Time from a page's acceptance to its "
      "confirmation, by class.\n"
      "# TYPE kestranid_page_confirmation_seconds histogram\n" +
      ConfirmationLines("alarm", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "7200.000") +
      ConfirmationLines("high", none, "0.000") +
      ConfirmationLines("normal", {1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, "1.500") +
      ConfirmationLines("low", none, "0.000") +
      "# HELP kestranid_queue_depth Pages waiting to be sent or being sent.\n"
      "# TYPE kestranid_queue_depth gauge\n"
      "kestranid_queue_depth 3\n"
      "# HELP kestranid_oldest_queued_page_age_seconds Time since the oldest waiting page was "
      "accepted; 0 when none waits.\n"
      "# TYPE kestranid_oldest_queued_page_age_seconds gauge\n"
      "kestranid_oldest_queued_page_age_seconds 61.250\n"
      "# HELP kestranid_queue_depth_by_class Pages waiting to be sent or being sent, by class.\n"
      "# TYPE kestranid_queue_depth_by_class gauge\n"
      "kestranid_queue_depth_by_class{class=\"alarm\"} 1\n"
      "kestranid_queue_depth_by_class{class=\"high\"} 0\n"
      "kestranid_queue_depth_by_class{class=\"normal\"} 2\n"
      "kestranid_queue_depth_by_class{class=\"low\"} 0\n"
      "# HELP kestranid_oldest_queued_page_age_by_class_seconds Time since the oldest waiting "
      "page of the class was accepted; 0 when none waits.\n"
      "# TYPE kestranid_oldest_queued_page_age_by_class_seconds gauge\n"
      "kestranid_oldest_queued_page_age_by_class_seconds{class=\"alarm\"} 2.500\n"
      "kestranid_oldest_queued_page_age_by_class_seconds{class=\"high\"} 0.000\n"
      "kestranid_oldest_queued_page_age_by_class_seconds{class=\"normal\"} 61.250\n"
      "kestranid_oldest_queued_page_age_by_class_seconds{class=\"low\"} 0.000\n"
      "# HELP kestranid_transmitter_port_open 1 while the transmitter's port is open, else 0.\n"
      "# TYPE kestranid_transmitter_port_open gauge\n"
      "kestranid_transmitter_port_open 1\n"
      "# HELP kestranid_last_confirmed_page_timestamp_seconds When the last page was confirmed "
      "(Unix time); 0 before the first.\n"
      "# TYPE kestranid_last_confirmed_page_timestamp_seconds gauge\n"
      "kestranid_last_confirmed_page_timestamp_seconds 1765999999.007\n"
      "# HELP kestranid_config_last_reload_timestamp_seconds When the config was last loaded "
      "(Unix time): at start, or the last reload.\n"
      "# TYPE kestranid_config_last_reload_timestamp_seconds gauge\n"
      "kestranid_config_last_reload_timestamp_seconds 1765999970.000\n"
      "# HELP kestranid_config_last_reload_successful 1 when the last load of the config was "
      "taken, 0 when it was refused and the config before it stays.\n"
      "# TYPE kestranid_config_last_reload_successful gauge\n"
      "kestranid_config_last_reload_successful 0\n"
      "# HELP kestranid_smtp_mails_total Mails given to the SMTP front end, by what became of "
      "them.\n"
      "# TYPE kestranid_smtp_mails_total counter\n"
      "kestranid_smtp_mails_total{result=\"accepted\"} 0\n"
      "kestranid_smtp_mails_total{result=\"duplicate\"} 0\n"
      "kestranid_smtp_mails_total{result=\"deferred\"} 1\n"
      "kestranid_smtp_mails_total{result=\"refused\"} 0\n"
      "# HELP kestranid_smtp_refusals_total Refusals of the SMTP front end's clients, by reason.\n"
      "# TYPE kestranid_smtp_refusals_total counter\n"
      "kestranid_smtp_refusals_total{reason=\"network\"} 2\n"
      "kestranid_smtp_refusals_total{reason=\"connections\"} 0\n"
      "kestranid_smtp_refusals_total{reason=\"recipient\"} 0\n"
      "kestranid_smtp_refusals_total{reason=\"size\"} 0\n"
      "kestranid_smtp_refusals_total{reason=\"command\"} 0\n"
      "kestranid_smtp_refusals_total{reason=\"timeout\"} 0\n"
      "kestranid_smtp_refusals_total{reason=\"line\"} 1\n";
  // Any change to a help text, a family's place or a number's format breaks this comparison.
  EXPECT_EQ(metrics.Render(snapshot, kNowMs), expected);
}

// A known source always renders a line, even at zero, but the "other" line appears only once
// something has been counted under it.
TEST(Metrics, AnUnknownSourceIsCountedAsOther) {
  Metrics metrics;
  EXPECT_FALSE(
      HasLine(metrics.Render({}, kNowMs), "kestranid_pages_accepted_total{source=\"other\"} 0"));
  // The size of kPageSourceNames is the first value that has no name, so its 4 pages go to
  // source="other".
  metrics.PagesAccepted(static_cast<PageSource>(kPageSourceNames.size()), 4);  // none of the enum
  EXPECT_TRUE(
      HasLine(metrics.Render({}, kNowMs), "kestranid_pages_accepted_total{source=\"other\"} 4"));
}

// Each final state has its own count, and one never touched still renders with 0.
TEST(Metrics, EachFinalStateHasItsOwnCount) {
  Metrics metrics;
  metrics.PageFinished(PageState::kCancelled);
  metrics.PageFinished(PageState::kCancelled);
  metrics.PageFinished(PageState::kExpired);
  const std::string text = metrics.Render({}, kNowMs);
  EXPECT_TRUE(HasLine(text, "kestranid_pages_finished_total{outcome=\"cancelled\"} 2")) << text;
  EXPECT_TRUE(HasLine(text, "kestranid_pages_finished_total{outcome=\"expired\"} 1")) << text;
  EXPECT_TRUE(HasLine(text, "kestranid_pages_finished_total{outcome=\"failed\"} 0")) << text;
}

TEST(Metrics, GaugesAreReadOffTheSnapshotAtTheTimeOfTheScrape) {
  struct Case {
    const char* what;
    std::optional<UnixMs> oldestMs;
    UnixMs lastConfirmedMs;
    const char* age;
    const char* lastConfirmed;
  };
  // No oldest page gives an age of 0.000. A page accepted a day and 1 ms ago gives 86400.001. A
  // lastConfirmedMs of 999 renders as 0.999 s. An oldest page accepted 5 s in the future clamps to
  // 0.000 rather than going negative.
  const Case cases[] = {
      {"nothing waits, nothing confirmed yet", std::nullopt, 0, "0.000", "0.000"},
      {"accepted this very moment", kNowMs, kNowMs, "0.000", "1766000000.000"},
      {"a day old", kNowMs - 86400001, 999, "86400.001", "0.999"},
      {"accepted after now (the clock was set back)", kNowMs + 5000, 1, "0.000", "0.001"},
  };
  // One Metrics serves all cases, since these gauges come from the snapshot alone.
  Metrics metrics;
  for (const Case& c : cases) {
    Metrics::Snapshot snapshot;
    snapshot.oldestQueuedAcceptedMs = c.oldestMs;
    snapshot.lastConfirmedMs = c.lastConfirmedMs;
    const std::string text = metrics.Render(snapshot, kNowMs);
    EXPECT_TRUE(HasLine(text, std::string("kestranid_oldest_queued_page_age_seconds ") + c.age))
        << c.what << "\n"
        << text;
    EXPECT_TRUE(HasLine(
        text, std::string("kestranid_last_confirmed_page_timestamp_seconds ") + c.lastConfirmed))
        << c.what << "\n"
        << text;
    // A default Snapshot has the port closed.
    EXPECT_TRUE(HasLine(text, "kestranid_transmitter_port_open 0")) << c.what;
  }
}

TEST(Metrics, AConfirmationCountsInTheFirstBucketThatHoldsIt) {
  // Bounds are inclusive: 500 ms sits in le="0.5" and 501 ms in le="1"; 60000 ms in le="60" and
  // 60001 ms in le="120". A negative time counts as 0, and the largest UnixMs lands in +Inf.
  const std::pair<UnixMs, const char*> cases[] = {
      {0, "0.5"},     {500, "0.5"},      {501, "1"},        {59999, "60"}, {60000, "60"},
      {60001, "120"}, {3600000, "3600"}, {3600001, "+Inf"}, {-1, "0.5"},   {INT64_MAX, "+Inf"},
  };
  for (const auto& [ms, first] : cases) {
    // A fresh Metrics per case, so only this case's single confirmation is counted.
    Metrics metrics;
    metrics.PageConfirmed(Priority::kHigh, ms);
    const std::string text = metrics.Render({}, kNowMs);
    bool counted = false;
    // Once the expected bucket is reached, counted stays true. Every bound from it on must read 1
    // and every earlier one 0, which is the histogram's cumulative shape.
    for (const char* bound : kBounds) {
      counted = counted || std::string(bound) == first;
      const std::string line =
          std::string(R"(kestranid_page_confirmation_seconds_bucket{class="high",le=")") + bound +
          "\"} " + (counted ? "1" : "0");
      EXPECT_TRUE(HasLine(text, line)) << ms << " ms: no " << line;
    }
    EXPECT_TRUE(HasLine(text, "kestranid_page_confirmation_seconds_count{class=\"high\"} 1")) << ms;
  }
}

TEST(Metrics, TheQueueFiguresByClassAreLeftOutWhenTheSnapshotHasNone) {
  Metrics metrics;
  Metrics::Snapshot snapshot;
  // A default Snapshot has no depthByClass. The family's HELP and TYPE lines are still written,
  // but no sample line follows them.
  std::string text = metrics.Render(snapshot, kNowMs);
  EXPECT_TRUE(HasLine(text, "# TYPE kestranid_queue_depth_by_class gauge")) << text;
  EXPECT_EQ(text.find("kestranid_queue_depth_by_class{"), std::string::npos) << text;
  EXPECT_EQ(text.find("kestranid_oldest_queued_page_age_by_class_seconds{"), std::string::npos)
      << text;
  // Once depths are present, all four classes get lines. The low entry, accepted 5 s after now,
  // renders an age of 0.000.
  snapshot.depthByClass = SomeDepths();
  (*snapshot.depthByClass)[PriorityIndex(Priority::kLow)] = {1, kNowMs + 5000};  // clock set back
  text = metrics.Render(snapshot, kNowMs);
  EXPECT_TRUE(HasLine(text, "kestranid_queue_depth_by_class{class=\"low\"} 1")) << text;
  EXPECT_TRUE(
      HasLine(text, "kestranid_oldest_queued_page_age_by_class_seconds{class=\"low\"} 0.000"))
      << text;
}

TEST(Metrics, TheLastReloadIsTheStartUntilTheConfigIsReloaded) {
  struct Step {
    bool reload;
    bool taken;
    UnixMs atMs;
    const char* timestamp;
    const char* successful;
  };
  // The start time given to the constructor is the first timestamp, with success 1. A refused
  // reload at 1765000100250 moves the timestamp to 1765000100.250 and success to 0. A taken reload
  // moves both on again.
  const Step steps[] = {
      {false, false, 0, "1765000000.000", "1"},  // at start
      {true, false, 1765000100250, "1765000100.250", "0"},
      {true, true, 1765000200000, "1765000200.000", "1"},
  };
  Metrics metrics(1765000000000);
  for (const Step& step : steps) {
    // The first step reloads nothing, so it checks the state at start alone.
    if (step.reload) metrics.ConfigReloaded(step.taken, step.atMs);
    const std::string text = metrics.Render({}, kNowMs);
    EXPECT_TRUE(HasLine(
        text, std::string("kestranid_config_last_reload_timestamp_seconds ") + step.timestamp))
        << text;
    EXPECT_TRUE(
        HasLine(text, std::string("kestranid_config_last_reload_successful ") + step.successful))
        << text;
  }
}

TEST(ExpositionText, LabelValuesAndHelpAreEscaped) {
  // Label values escape backslash, double quote and newline, each in place, and leave braces and
  // slashes alone.
  EXPECT_EQ(EscapeLabelValue("plain /v1/pages/{id}"), "plain /v1/pages/{id}");
  EXPECT_EQ(EscapeLabelValue("back\\slash"), "back\\\\slash");
  EXPECT_EQ(EscapeLabelValue("say \"hi\""), "say \\\"hi\\\"");
  EXPECT_EQ(EscapeLabelValue("two\nlines"), "two\\nlines");
  EXPECT_EQ(EscapeLabelValue("\\\"\n"), "\\\\\\\"\\n");
  EXPECT_EQ(LabelPair("a", "x\"y"), "a=\"x\\\"y\"");
  std::string text;
  // HELP text escapes backslash and newline but leaves double quotes as they are, unlike a label
  // value.
  AppendFamilyHeader(text, "m_total", "counter", "a \"quote\", a \\ and\na newline");
  EXPECT_EQ(text,
            "# HELP m_total a \"quote\", a \\\\ and\\na newline\n"
            "# TYPE m_total counter\n");
}

TEST(ExpositionText, SecondsHaveThreeDecimals) {
  // Always three decimals. The sign is kept even when the whole part is 0 (-20 ms gives -0.020),
  // and the most negative UnixMs is printed in full.
  const std::pair<UnixMs, const char*> cases[] = {
      {0, "0.000"},
      {7, "0.007"},
      {1500, "1.500"},
      {-20, "-0.020"},
      {-1000, "-1.000"},
      {1766000000123, "1766000000.123"},
      {INT64_MIN, "-9223372036854775.808"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(SecondsText(ms), text) << ms;
}

// Five counters and one histogram are each hit 8 × 20000 = 160000 times from eight threads at
// once, and every total must come out exact.
TEST(Metrics, CountsFromSeveralThreadsAddUp) {
  constexpr int kThreads = 8;
  constexpr int kEach = 20000;
  Metrics metrics;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&metrics] {
      for (int i = 0; i < kEach; ++i) {
        metrics.PagesAccepted(PageSource::kSnpp, 1);
        metrics.AttemptMade(AttemptOutcome::kUnconfirmed);
        metrics.HttpRequest("/metrics", 200);
        metrics.Unauthorized();
        metrics.PageConfirmed(Priority::kLow, 1000);
      }
    });
  }
  // Renders run on this thread while the workers count, so scraping and counting overlap.
  for (int i = 0; i < 50; ++i) metrics.Render({}, kNowMs);  // scrapes meanwhile
  // Every thread is joined before the final render, so each increment is in it.
  for (std::thread& thread : threads) thread.join();
  const std::string total = std::to_string(kThreads * kEach);
  const std::string text = metrics.Render({}, kNowMs);
  EXPECT_TRUE(HasLine(text, "kestranid_pages_accepted_total{source=\"snpp\"} " + total)) << text;
  EXPECT_TRUE(HasLine(text, "kestranid_attempts_total{result=\"unconfirmed\"} " + total)) << text;
  EXPECT_TRUE(
      HasLine(text, "kestranid_http_requests_total{endpoint=\"/metrics\",status=\"200\"} " + total))
      << text;
  EXPECT_TRUE(HasLine(text, "kestranid_unauthorized_requests_total " + total)) << text;
  // Each confirmation takes 1000 ms, which le="1" holds, so that bucket holds all 160000.
  EXPECT_TRUE(
      HasLine(text, "kestranid_page_confirmation_seconds_bucket{class=\"low\",le=\"1\"} " + total))
      << text;
  EXPECT_TRUE(HasLine(text, "kestranid_page_confirmation_seconds_count{class=\"low\"} " + total))
      << text;
  // Each confirmation adds 1 s, so the sum is 160000.000.
  EXPECT_TRUE(
      HasLine(text, "kestranid_page_confirmation_seconds_sum{class=\"low\"} " + total + ".000"))
      << text;
}

// promtool from PATH; empty when it is not installed.
std::string FindPromtool() {
  // An unset PATH falls back to "/usr/bin:/bin", and an empty entry stands for the current
  // directory. The first executable promtool found wins.
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/promtool";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // An empty string when no directory holds an executable promtool.
  return {};
}

TEST(Metrics, PromtoolFindsNothingToCriticise) {
  const std::string promtool = FindPromtool();
  // Without promtool the test is skipped rather than failed.
  if (promtool.empty()) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
  Metrics metrics;
  Metrics::Snapshot empty;
  // The braced list fills Snapshot's fields in declaration order: queue depth 7, oldest page 1.234
  // s old, port open, last confirmation 99 ms ago, and the two class depths.
  Metrics::Snapshot busy{7, kNowMs - 1234, true, kNowMs - 99, SomeDepths()};
  e2e::PipedOptions options;
  options.input = metrics.Render(empty, kNowMs);
  // promtool reads the exposition text from standard input. Status 0 with no output at all counts
  // as a pass; any finding it prints fails the next check.
  e2e::PipedResult result = e2e::RunPiped(promtool, {"check", "metrics"}, options);
  EXPECT_EQ(result.status, 0) << result.output << result.errors;
  EXPECT_EQ(result.output + result.errors, "") << *options.input;
  // The second check runs on text with every family filled, including the "other" labels and all
  // four class lines.
  MakeEvents(metrics);
  options.input = metrics.Render(busy, kNowMs);
  result = e2e::RunPiped(promtool, {"check", "metrics"}, options);
  EXPECT_EQ(result.status, 0) << result.output << result.errors;
  EXPECT_EQ(result.output + result.errors, "") << *options.input;
}

}  // namespace
