#include "gateway/sender/sender.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "gateway/common/hex_bytes.h"
#include "gateway/metrics/metrics.h"
#include "gateway/sender/joined_text.h"
#include "gateway/sender/retry_plan.h"
#include "gateway/sender/transmitter_port.h"
#include "link/page_frame.h"

namespace kestrani {

namespace {

constexpr UnixMs kLongestIdleMs = 60000;  // looks again even when nothing is due
// Expired pages are marked at most this often: the queue never hands out an expired page, so
// the sweep only settles their state and log line, and one page's answer is not kept from the
// next frame by it.
constexpr UnixMs kExpirySweepMs = 1000;
constexpr UnixMs kQueueTroublePauseMs = 1000;  // the queue file failed: try again later
std::string Hex(const std::string& bytes) {
  return bytes.empty() ? "none" : HexPairs(bytes, " ");
}

std::string PageName(const StoredPage& page) {
  return "page " + std::to_string(page.id) + " to " + std::to_string(page.address) + " (" +
         std::to_string(page.text.size()) + " bytes)";
}

// "page 5 to 1000 (9 bytes)" for a frame of one page, "pages 5, 6, 7 to 1000 in one frame (30
// bytes)" for a joined one (bytes: the frame's message).
std::string FrameName(const std::vector<StoredPage>& pages, std::size_t bytes) {
  if (pages.size() == 1) return PageName(pages.front());
  std::string ids;
  for (const StoredPage& page : pages) ids += (ids.empty() ? "" : ", ") + std::to_string(page.id);
  return "pages " + ids + " to " + std::to_string(pages.front().address) + " in one frame (" +
         std::to_string(bytes) + " bytes)";
}

// Only the two lowest classes are ever joined, whatever their policy says; a tracked page (its
// client asks for its frame's answer) never is.
bool JoinsPages(const StoredPage& lead, const ClassPolicy& policy) {
  return policy.merge && (lead.priority == Priority::kNormal || lead.priority == Priority::kLow) &&
         lead.passCode.empty();
}

AttemptOutcome OutcomeOf(AnswerVerdict verdict) {
  switch (verdict) {
    case AnswerVerdict::kConfirmed:
      return AttemptOutcome::kConfirmed;
    case AnswerVerdict::kRefused:
      return AttemptOutcome::kRefused;
    case AnswerVerdict::kUnconfirmed:
      break;
  }
  return AttemptOutcome::kUnconfirmed;
}

// Where a page stands after its attempt, for the log line; empty when it is confirmed.
std::string PlanText(const AttemptPlan& plan, std::int32_t attemptsMade, UnixMs nowMs) {
  switch (plan.state) {
    case PageState::kConfirmed:
      return {};
    case PageState::kFailed:
      return "failed after " + std::to_string(attemptsMade) + " attempts";
    case PageState::kExpired:
      return "expired before its next try";
    default:
      return "retry in " + std::to_string(plan.dueMs - nowMs) + " ms";
  }
}

}  // namespace

UnixMs RetryPauseMs(std::int32_t retry) {
  const SenderSettings defaults;
  return DoublingPauseMs(defaults.retryPauseFirstMs, defaults.retryPauseMostMs, retry);
}

UnixMs PortRetryPauseMs(std::int32_t retry) {
  const SenderSettings defaults;
  return DoublingPauseMs(defaults.portPauseFirstMs, defaults.portPauseMostMs, retry);
}

Sender::Sender(SenderSettings settings, std::unique_ptr<PageQueue> queue, Log& log)
    : settings_(std::move(settings)), queue_(std::move(queue)), log_(log) {}

Sender::~Sender() {
  Stop();
}

void Sender::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void Sender::Raise(bool& flag) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    flag = true;
  }
  wake_.notify_one();
}

void Sender::Nudge() {
  Raise(nudged_);
}

void Sender::Stop() {
  Raise(stopping_);
  if (thread_.joinable()) thread_.join();
}

bool Sender::StopRequested() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

void Sender::Run() {
  while (!StopRequested()) {
    const UnixMs nowMs = NowUnixMs();
    ExpireOverdue(nowMs);
    if (!EnsurePort(nowMs)) {
      WaitUntil(nextPortTryMs_);
      continue;
    }
    const std::optional<StoredPage> lead = queue_->TakeNextDue(nowMs);
    if (lead) {
      const ClassPolicy policy = PolicyOf(lead->priority);
      SendFrame(TakeFrame(*lead, policy, nowMs), policy);
    } else {
      WaitForWork(nowMs);
    }
  }
  port_.reset();
  portOpen_ = false;
}

// Blocks until dueMs (at most kLongestIdleMs), a Nudge or Stop.
void Sender::WaitUntil(UnixMs dueMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const UnixMs pauseMs = std::clamp<UnixMs>(dueMs - NowUnixMs(), 0, kLongestIdleMs);
  wake_.wait_for(lock, std::chrono::milliseconds(pauseMs), [this] { return stopping_ || nudged_; });
  nudged_ = false;
}

// Nothing was due at takenAtMs: waits for the next due page. A page that was due then and still
// not taken means the queue file failed, which is logged once and looked at again later.
void Sender::WaitForWork(UnixMs takenAtMs) {
  const std::optional<UnixMs> nextDueMs = queue_->NextDueMs();
  if (!nextDueMs || *nextDueMs > takenAtMs) {
    queueTroubleLogged_ = false;
    WaitUntil(nextDueMs ? *nextDueMs : takenAtMs + kLongestIdleMs);
    return;
  }
  if (!queueTroubleLogged_) log_.Error("queue: no page could be taken: " + queue_->LastError());
  queueTroubleLogged_ = true;
  WaitUntil(takenAtMs + kQueueTroublePauseMs);
}

void Sender::ExpireOverdue(UnixMs nowMs) {
  if (nowMs < nextExpirySweepMs_) return;
  nextExpirySweepMs_ = nowMs + kExpirySweepMs;
  for (const std::int64_t id : queue_->ExpireOverdue(nowMs)) {
    if (settings_.metrics) settings_.metrics->PageFinished(PageState::kExpired);
    const std::optional<StoredPage> page = queue_->Find(id);
    if (page) {
      log_.Warning(PageName(*page) + ": expired after " + std::to_string(page->attempts) +
                   " attempts");
    } else {
      log_.Warning("page " + std::to_string(id) + ": expired");
    }
  }
}

// True when the port is open, opening it when its next try is due.
bool Sender::EnsurePort(UnixMs nowMs) {
  if (port_) return true;
  if (nowMs < nextPortTryMs_) return false;
  std::string reason;
  port_ = TransmitterPort::Open(settings_.device, reason);
  if (!port_) {
    PortLost(reason);
    return false;
  }
  portOpen_ = true;
  if (portLossLogged_) log_.Notice("transmitter port " + settings_.device + " back");
  portLossLogged_ = false;
  portTries_ = 0;
  return true;
}

// Closes the port, says so once, and plans the next try of the port.
void Sender::PortLost(const std::string& reason) {
  port_.reset();
  portOpen_ = false;
  if (!portLossLogged_) {
    log_.Error("transmitter port " + settings_.device + " unavailable: " + reason);
  }
  portLossLogged_ = true;
  ++portTries_;
  nextPortTryMs_ = NowUnixMs() + DoublingPauseMs(settings_.portPauseFirstMs,
                                                 settings_.portPauseMostMs, portTries_);
}

ClassPolicy Sender::PolicyOf(Priority priority) const {
  if (settings_.classPolicy) return settings_.classPolicy(priority);
  ClassPolicy policy;
  policy.attempts = settings_.attempts;
  policy.retryFirstMs = settings_.retryPauseFirstMs;
  policy.retryLongestMs = settings_.retryPauseMostMs;
  policy.merge = false;
  return policy;
}

// The pages of the lead's frame: the lead, and those the queue joins to it when its class joins.
std::vector<StoredPage> Sender::TakeFrame(const StoredPage& lead, const ClassPolicy& policy,
                                          UnixMs nowMs) {
  std::vector<StoredPage> pages{lead};
  if (!JoinsPages(lead, policy)) return pages;
  std::vector<StoredPage> joined =
      queue_->TakeJoinable(lead, nowMs, MessageRoomOf(lead.address), kJoinSeparator);
  pages.insert(pages.end(), std::make_move_iterator(joined.begin()),
               std::make_move_iterator(joined.end()));
  return pages;
}

void Sender::SendFrame(std::vector<StoredPage> pages, const ClassPolicy& policy) {
  const std::int32_t address = pages.front().address;
  const JoinedText joined = JoinTexts(pages, MessageRoomOf(address));
  // A page that would not go out whole waits for a later frame.
  for (std::size_t i = joined.pages; i < pages.size(); ++i) ReturnUnsent(pages[i]);
  pages.resize(joined.pages);
  const ShortText frame = BuildPageFrame(AddressPart(address), ShortText(joined.text));
  const FrameSent sent = port_->Send(frame, settings_.answerTimeoutMs);
  if (sent.reached) return Record(pages, policy, joined.text.size(), sent.answer);
  for (const StoredPage& page : pages) ReturnUnsent(page);
  PortLost(sent.reason);
}

void Sender::ReturnUnsent(const StoredPage& page) {
  if (!queue_->ReturnUnsent(page.id, page.state)) {
    log_.Error(PageName(page) + ": not returned to the queue: " + queue_->LastError());
  }
}

// The frame's answer as an attempt of each of its pages, and one log line for the frame.
void Sender::Record(const std::vector<StoredPage>& pages, const ClassPolicy& policy,
                    std::size_t bytes, const TransmitterAnswer& answer) {
  const Attempt answered{NowUnixMs(), OutcomeOf(answer.verdict), answer.bytes, 0};
  std::string plans;
  for (const StoredPage& page : pages) {
    Attempt attempt = answered;
    if (page.id != pages.front().id) attempt.sentWith = pages.front().id;
    const std::string plan = RecordOne(page, policy, attempt);
    if (plan.empty()) continue;
    plans += pages.size() == 1 ? "; " + plan : "; page " + std::to_string(page.id) + " " + plan;
  }
  const bool confirmed = answered.outcome == AttemptOutcome::kConfirmed;
  if (confirmed) lastConfirmedMs_ = answered.atMs;
  if (settings_.metrics) {
    settings_.metrics->PagesJoined(static_cast<std::int64_t>(pages.size()) - 1);
  }
  log_.Write(confirmed ? LogPriority::kInfo : LogPriority::kWarning,
             FrameName(pages, bytes) + ": " + std::string(AttemptOutcomeName(answered.outcome)) +
                 ", answer " + Hex(answer.bytes) + plans);
}

// Keeps the attempt on the page with its own plan; where the page stands now (PlanText).
std::string Sender::RecordOne(const StoredPage& page, const ClassPolicy& policy,
                              const Attempt& attempt) {
  AttemptFacts facts;
  facts.outcome = attempt.outcome;
  facts.attemptsMade = page.attempts + 1;
  facts.attemptsAllowed = policy.attempts;
  facts.expiresMs = page.expiresMs;
  facts.nowMs = attempt.atMs;
  facts.pauseMs = DoublingPauseMs(policy.retryFirstMs, policy.retryLongestMs, facts.attemptsMade);
  const AttemptPlan plan = PlanAfterAttempt(facts);
  const bool recorded = queue_->RecordAttempt(page.id, attempt, plan.state, plan.dueMs);
  if (!recorded) log_.Error(PageName(page) + ": attempt not recorded: " + queue_->LastError());
  Count(page, attempt, recorded, plan.state);
  return PlanText(plan, facts.attemptsMade, facts.nowMs);
}

// An attempt's result, and the page's end when this attempt ended it (as the queue recorded);
// a confirmed page's time since its acceptance.
void Sender::Count(const StoredPage& page, const Attempt& attempt, bool recorded,
                   PageState state) const {
  if (!settings_.metrics) return;
  settings_.metrics->AttemptMade(attempt.outcome);
  if (!recorded) return;
  if (state == PageState::kConfirmed || state == PageState::kFailed ||
      state == PageState::kExpired) {
    settings_.metrics->PageFinished(state);
  }
  if (state == PageState::kConfirmed) {
    settings_.metrics->PageConfirmed(page.priority, attempt.atMs - page.acceptedMs);
  }
}

}  // namespace kestrani
