// The gateway's own health as numbers, for GET /metrics in the Prometheus text format.
//
// Counters are kept by the parts that see the events (front ends, writer, sender) from any
// thread; the figures that are read off the queue and the port at the moment of a scrape come in
// as Snapshot. Render gives the whole exposition text (HELP and TYPE lines, one family each):
//   kestranid_pages_accepted_total{source}          snpp, http, alertmanager, tap, espa, smtp
//   kestranid_pages_finished_total{outcome}         confirmed, failed, expired, cancelled
//   kestranid_attempts_total{result}                confirmed, refused, unconfirmed
//   kestranid_pages_joined_total                    pages sent in the frame of another
//   kestranid_duplicates_suppressed_total
//   kestranid_http_requests_total{endpoint,status}
//   kestranid_unauthorized_requests_total
//   kestranid_page_confirmation_seconds{class}      histogram, acceptance to confirmation
//   kestranid_queue_depth, kestranid_oldest_queued_page_age_seconds,
//   kestranid_queue_depth_by_class{class},
//   kestranid_oldest_queued_page_age_by_class_seconds{class}, kestranid_transmitter_port_open,
//   kestranid_last_confirmed_page_timestamp_seconds,
//   kestranid_config_last_reload_timestamp_seconds, kestranid_config_last_reload_successful
// Every label comes from a fixed set, so that no input can grow the families without end: an
// endpoint is one of kEndpoints (the server's routes), any other is counted as "other"; a status
// outside 100-599 is "other"; a source outside the enum is "other" (shown once it counts); a
// class is one of the four (a value outside the enum is not counted). The families by class show
// every class from the start; those read off the queue show none when the snapshot has no
// figures by class (the queue could not give them). PageFinished ignores a state that is not
// final, PagesAccepted and PagesJoined a count below 1. Times in seconds; an oldest page's age
// is 0 when nothing waits, the last confirmation's time 0 before the first. The last reload is
// the config's start until the first reload: taken, at the time the metrics were made. Safe to
// call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/common/clock.h"
#include "gateway/metrics/input_metrics.h"
#include "gateway/metrics/smtp_metrics.h"
#include "gateway/page/page.h"
#include "gateway/page/priority.h"
#include "gateway/queue/page_queue.h"

namespace kestrani {

class Metrics {
 public:
  static constexpr std::array<std::string_view, 5> kEndpoints = {
      "/v1/pages", "/v1/pages/{id}", "/v1/alertmanager", "/metrics", "/healthz"};

  struct Snapshot {
    std::int64_t queueDepth = 0;
    std::optional<UnixMs> oldestQueuedAcceptedMs;
    bool portOpen = false;
    UnixMs lastConfirmedMs = 0;                // 0: none yet
    std::optional<DepthByClass> depthByClass;  // nothing: the queue did not give them
  };

  // startedMs: when the gateway took its config (the last reload until the first one).
  explicit Metrics(UnixMs startedMs = NowUnixMs());
  ~Metrics();
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  void PagesAccepted(PageSource source, std::int64_t count);
  // Confirmed, failed, expired, or cancelled (by its equipment's reset: the caller of
  // QueueWriter::Cancel counts each page it cancelled).
  void PageFinished(PageState finalState);
  void AttemptMade(AttemptOutcome outcome);
  void PagesJoined(std::int64_t count);  // went on air in the frame of another page
  // A page of the class was confirmed sinceAcceptedMs after it was accepted.
  void PageConfirmed(Priority priority, UnixMs sinceAcceptedMs);
  // A reload of the config at atMs; taken: the new config is in use (else the old one stays).
  void ConfigReloaded(bool taken, UnixMs atMs);
  void DuplicateSuppressed();
  void HttpRequest(std::string_view endpoint, int status);
  void Unauthorized();

  std::string Render(const Snapshot& snapshot, UnixMs nowMs) const;

  // The families of the equipment's inputs (input_metrics.h), rendered after these.
  InputMetrics& Inputs() { return inputs_; }
  // The families of mail to page (smtp_metrics.h), rendered after the inputs'.
  SmtpMetrics& Smtp() { return smtp_; }

 private:
  struct Counters;
  void RenderCounters(std::string& text) const;
  void RenderRequests(std::string& text) const;
  void RenderConfirmations(std::string& text) const;
  static void RenderGauges(std::string& text, const Snapshot& snapshot, UnixMs nowMs);
  static void RenderClassGauges(std::string& text, const Snapshot& snapshot, UnixMs nowMs);
  void RenderReload(std::string& text) const;

  std::unique_ptr<Counters> counters_;
  InputMetrics inputs_;
  SmtpMetrics smtp_;
};

}  // namespace kestrani
