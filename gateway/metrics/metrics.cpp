#include "gateway/metrics/metrics.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "gateway/metrics/duration_histogram.h"
#include "gateway/metrics/exposition_text.h"

namespace kestrani {

namespace {

using Count = std::atomic<std::uint64_t>;

constexpr std::array<std::string_view, 7> kSources = {kPageSourceNames[0],
                                                      kPageSourceNames[1],
                                                      kPageSourceNames[2],
                                                      kPageSourceNames[3],
                                                      kPageSourceNames[4],
                                                      kPageSourceNames[5],
                                                      "other"};
constexpr std::size_t kOtherSource = kSources.size() - 1;
static_assert(kPageSourceNames.size() == kOtherSource, "every source has its count");
constexpr std::array<std::string_view, 4> kOutcomes = {"confirmed", "failed", "expired",
                                                       "cancelled"};
constexpr const auto& kResults = kAttemptOutcomeNames;
constexpr std::size_t kOtherEndpoint = Metrics::kEndpoints.size();
constexpr int kOtherStatus = 0;

constexpr std::string_view kAccepted = "kestranid_pages_accepted_total";
constexpr std::string_view kFinished = "kestranid_pages_finished_total";
constexpr std::string_view kAttempts = "kestranid_attempts_total";
constexpr std::string_view kJoined = "kestranid_pages_joined_total";
constexpr std::string_view kConfirmation = "kestranid_page_confirmation_seconds";
constexpr std::string_view kDuplicates = "kestranid_duplicates_suppressed_total";
constexpr std::string_view kRequests = "kestranid_http_requests_total";
constexpr std::string_view kUnauthorized = "kestranid_unauthorized_requests_total";
constexpr std::string_view kDepth = "kestranid_queue_depth";
constexpr std::string_view kOldestAge = "kestranid_oldest_queued_page_age_seconds";
constexpr std::string_view kPortOpen = "kestranid_transmitter_port_open";
constexpr std::string_view kLastConfirmed = "kestranid_last_confirmed_page_timestamp_seconds";
constexpr std::string_view kDepthByClass = "kestranid_queue_depth_by_class";
constexpr std::string_view kOldestAgeByClass = "kestranid_oldest_queued_page_age_by_class_seconds";
constexpr std::string_view kReloadTime = "kestranid_config_last_reload_timestamp_seconds";
constexpr std::string_view kReloadTaken = "kestranid_config_last_reload_successful";

template <std::size_t N>
std::size_t IndexOf(const std::array<std::string_view, N>& names, std::string_view name,
                    std::size_t otherwise) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return otherwise;
}

std::optional<std::size_t> OutcomeIndex(PageState state) {
  switch (state) {
    case PageState::kConfirmed:
      return 0;
    case PageState::kFailed:
      return 1;
    case PageState::kExpired:
      return 2;
    case PageState::kCancelled:
      return 3;
    default:
      return std::nullopt;
  }
}

std::size_t ResultIndex(AttemptOutcome outcome) {
  switch (outcome) {
    case AttemptOutcome::kConfirmed:
      return 0;
    case AttemptOutcome::kRefused:
      return 1;
    case AttemptOutcome::kUnconfirmed:
      break;
  }
  return 2;
}

// One sample per label value of a family counted in an array; "other" only once it counts.
template <std::size_t N>
void AppendCounts(std::string& text, std::string_view name, std::string_view label,
                  const std::array<std::string_view, N>& values,
                  const std::array<Count, N>& counts) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint64_t n = counts[i].load();
    if (values[i] == "other" && n == 0) continue;
    AppendSample(text, name, LabelPair(label, values[i]), std::to_string(n));
  }
}

void AppendCounter(std::string& text, std::string_view name, std::string_view help,
                   const Count& count) {
  AppendFamilyHeader(text, name, "counter", help);
  AppendSample(text, name, {}, std::to_string(count.load()));
}

// The age at nowMs of a page accepted at acceptedMs; 0 for none, or one accepted after nowMs.
UnixMs AgeMs(const std::optional<UnixMs>& acceptedMs, UnixMs nowMs) {
  return acceptedMs ? std::max<UnixMs>(nowMs - *acceptedMs, 0) : 0;
}

std::string ClassLabel(Priority priority) {
  return LabelPair("class", PriorityName(priority));
}

void AppendGauge(std::string& text, std::string_view name, std::string_view help,
                 const std::string& value) {
  AppendFamilyHeader(text, name, "gauge", help);
  AppendSample(text, name, {}, value);
}

}  // namespace

struct Metrics::Counters {
  std::array<Count, kSources.size()> accepted{};
  std::array<Count, kOutcomes.size()> finished{};
  std::array<Count, kResults.size()> attempts{};
  Count joined{0};
  Count duplicates{0};
  Count unauthorized{0};
  std::array<DurationHistogram, kPriorityCount> confirmations;  // by PriorityIndex
  mutable std::mutex reloadMutex;
  UnixMs reloadMs = 0;
  bool reloadTaken = true;
  // By endpoint index and status: at most (endpoints + 1) x 501 entries.
  mutable std::mutex requestsMutex;
  std::map<std::pair<std::size_t, int>, std::uint64_t> requests;
};

Metrics::Metrics(UnixMs startedMs) : counters_(std::make_unique<Counters>()) {
  counters_->reloadMs = startedMs;
}

Metrics::~Metrics() = default;

void Metrics::PagesAccepted(PageSource source, std::int64_t count) {
  if (count < 1) return;
  const auto index = std::min(static_cast<std::size_t>(source), kOtherSource);
  counters_->accepted[index] += static_cast<std::uint64_t>(count);
}

void Metrics::PageFinished(PageState finalState) {
  const std::optional<std::size_t> index = OutcomeIndex(finalState);
  if (index) ++counters_->finished[*index];
}

void Metrics::AttemptMade(AttemptOutcome outcome) {
  ++counters_->attempts[ResultIndex(outcome)];
}

void Metrics::PagesJoined(std::int64_t count) {
  if (count > 0) counters_->joined += static_cast<std::uint64_t>(count);
}

void Metrics::PageConfirmed(Priority priority, UnixMs sinceAcceptedMs) {
  const std::size_t index = PriorityIndex(priority);
  if (index < counters_->confirmations.size()) {
    counters_->confirmations[index].Observe(sinceAcceptedMs);
  }
}

void Metrics::ConfigReloaded(bool taken, UnixMs atMs) {
  const std::lock_guard<std::mutex> lock(counters_->reloadMutex);
  counters_->reloadMs = atMs;
  counters_->reloadTaken = taken;
}

void Metrics::DuplicateSuppressed() {
  ++counters_->duplicates;
}

void Metrics::HttpRequest(std::string_view endpoint, int status) {
  const std::size_t index = IndexOf(kEndpoints, endpoint, kOtherEndpoint);
  const int statusKey = status >= 100 && status <= 599 ? status : kOtherStatus;
  const std::lock_guard<std::mutex> lock(counters_->requestsMutex);
  ++counters_->requests[{index, statusKey}];
}

void Metrics::Unauthorized() {
  ++counters_->unauthorized;
}

std::string Metrics::Render(const Snapshot& snapshot, UnixMs nowMs) const {
  std::string text;
  RenderCounters(text);
  RenderRequests(text);
  RenderConfirmations(text);
  RenderGauges(text, snapshot, nowMs);
  RenderReload(text);
  inputs_.Render(text);
  smtp_.Render(text);
  return text;
}

void Metrics::RenderCounters(std::string& text) const {
  AppendFamilyHeader(text, kAccepted, "counter", "Pages taken into the queue, by front end.");
  AppendCounts(text, kAccepted, "source", kSources, counters_->accepted);
  AppendFamilyHeader(text, kFinished, "counter", "Pages that reached a final state, by state.");
  AppendCounts(text, kFinished, "outcome", kOutcomes, counters_->finished);
  AppendFamilyHeader(text, kAttempts, "counter", "Attempts to send a page, by the answer.");
  AppendCounts(text, kAttempts, "result", kResults, counters_->attempts);
  AppendCounter(text, kJoined,
                "Pages that went to the transmitter joined to the frame of another page.",
                counters_->joined);
  AppendCounter(text, kDuplicates, "Repeated requests answered without queueing pages again.",
                counters_->duplicates);
}

void Metrics::RenderRequests(std::string& text) const {
  AppendFamilyHeader(text, kRequests, "counter", "HTTP requests answered, by endpoint and status.");
  {
    const std::lock_guard<std::mutex> lock(counters_->requestsMutex);
    for (const auto& [key, n] : counters_->requests) {
      const std::string_view endpoint =
          key.first < kEndpoints.size() ? kEndpoints[key.first] : "other";
      const std::string status = key.second == kOtherStatus ? "other" : std::to_string(key.second);
      AppendSample(text, kRequests,
                   LabelPair("endpoint", endpoint) + "," + LabelPair("status", status),
                   std::to_string(n));
    }
  }
  AppendCounter(text, kUnauthorized, "HTTP requests refused for a wrong or missing token.",
                counters_->unauthorized);
}

void Metrics::RenderConfirmations(std::string& text) const {
  AppendFamilyHeader(text, kConfirmation, "histogram",
                     "Time from a page's acceptance to its confirmation, by class.");
  for (const Priority priority : kPriorities) {
    counters_->confirmations[PriorityIndex(priority)].AppendSamples(text, kConfirmation,
                                                                    ClassLabel(priority));
  }
}

void Metrics::RenderGauges(std::string& text, const Snapshot& snapshot, UnixMs nowMs) {
  AppendGauge(text, kDepth, "Pages waiting to be sent or being sent.",
              std::to_string(snapshot.queueDepth));
  AppendGauge(text, kOldestAge,
              "Time since the oldest waiting page was accepted; 0 when none waits.",
              SecondsText(AgeMs(snapshot.oldestQueuedAcceptedMs, nowMs)));
  RenderClassGauges(text, snapshot, nowMs);
  AppendGauge(text, kPortOpen, "1 while the transmitter's port is open, else 0.",
              snapshot.portOpen ? "1" : "0");
  AppendGauge(text, kLastConfirmed,
              "When the last page was confirmed (Unix time); 0 before the first.",
              SecondsText(snapshot.lastConfirmedMs));
}

void Metrics::RenderClassGauges(std::string& text, const Snapshot& snapshot, UnixMs nowMs) {
  AppendFamilyHeader(text, kDepthByClass, "gauge",
                     "Pages waiting to be sent or being sent, by class.");
  if (snapshot.depthByClass) {
    for (const Priority priority : kPriorities) {
      const ClassDepth& depth = (*snapshot.depthByClass)[PriorityIndex(priority)];
      AppendSample(text, kDepthByClass, ClassLabel(priority),
                   std::to_string(std::max<std::int64_t>(depth.waiting, 0)));
    }
  }
  AppendFamilyHeader(text, kOldestAgeByClass, "gauge",
                     "Time since the oldest waiting page of the class was accepted; 0 when none "
                     "waits.");
  if (snapshot.depthByClass) {
    for (const Priority priority : kPriorities) {
      const ClassDepth& depth = (*snapshot.depthByClass)[PriorityIndex(priority)];
      AppendSample(text, kOldestAgeByClass, ClassLabel(priority),
                   SecondsText(AgeMs(depth.oldestAcceptedMs, nowMs)));
    }
  }
}

void Metrics::RenderReload(std::string& text) const {
  UnixMs atMs = 0;
  bool taken = false;
  {
    const std::lock_guard<std::mutex> lock(counters_->reloadMutex);
    atMs = counters_->reloadMs;
    taken = counters_->reloadTaken;
  }
  AppendGauge(text, kReloadTime,
              "When the config was last loaded (Unix time): at start, or the last reload.",
              SecondsText(atMs));
  AppendGauge(text, kReloadTaken,
              "1 when the last load of the config was taken, 0 when it was refused and the "
              "config before it stays.",
              taken ? "1" : "0");
}

}  // namespace kestrani
