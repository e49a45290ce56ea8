#include "gateway/sender/sender.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "gateway/common/hex_bytes.h"
#include "gateway/metrics/metrics.h"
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

// What follows the outcome in the log line: where the page stands now.
std::string PlanText(const AttemptPlan& plan, std::int32_t attemptsMade, UnixMs nowMs) {
  switch (plan.state) {
    case PageState::kConfirmed:
      return {};
    case PageState::kFailed:
      return "; failed after " + std::to_string(attemptsMade) + " attempts";
    case PageState::kExpired:
      return "; expired before its next try";
    default:
      return "; retry in " + std::to_string(plan.dueMs - nowMs) + " ms";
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
    const std::optional<StoredPage> page = queue_->TakeNextDue(nowMs);
    if (page) {
      SendPage(*page);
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

void Sender::SendPage(const StoredPage& page) {
  const ShortText addressPart = AddressPart(page.address);
  const ShortText frame =
      BuildPageFrame(addressPart, MessageAsSent(ShortText(page.text), addressPart.Length()));
  const FrameSent sent = port_->Send(frame, settings_.answerTimeoutMs);
  if (sent.reached) return Record(page, sent.answer);
  if (!queue_->ReturnUnsent(page.id, page.state)) {
    log_.Error(PageName(page) + ": not returned to the queue: " + queue_->LastError());
  }
  PortLost(sent.reason);
}

void Sender::Record(const StoredPage& page, const TransmitterAnswer& answer) {
  AttemptFacts facts;
  facts.outcome = OutcomeOf(answer.verdict);
  facts.attemptsMade = page.attempts + 1;
  facts.attemptsAllowed = settings_.attempts;
  facts.expiresMs = page.expiresMs;
  facts.nowMs = NowUnixMs();
  facts.pauseMs =
      DoublingPauseMs(settings_.retryPauseFirstMs, settings_.retryPauseMostMs, facts.attemptsMade);
  const AttemptPlan plan = PlanAfterAttempt(facts);
  const Attempt attempt{facts.nowMs, facts.outcome, answer.bytes};
  const bool recorded = queue_->RecordAttempt(page.id, attempt, plan.state, plan.dueMs);
  if (!recorded) log_.Error(PageName(page) + ": attempt not recorded: " + queue_->LastError());
  if (facts.outcome == AttemptOutcome::kConfirmed) lastConfirmedMs_ = facts.nowMs;
  CountAttempt(facts.outcome, recorded, plan.state);
  const std::string line = PageName(page) + ": " + std::string(AttemptOutcomeName(facts.outcome)) +
                           ", answer " + Hex(answer.bytes) +
                           PlanText(plan, facts.attemptsMade, facts.nowMs);
  log_.Write(plan.state == PageState::kConfirmed ? LogPriority::kInfo : LogPriority::kWarning,
             line);
}

// An attempt's result, and the page's end when this attempt ended it (as the queue recorded).
void Sender::CountAttempt(AttemptOutcome outcome, bool recorded, PageState state) const {
  if (!settings_.metrics) return;
  settings_.metrics->AttemptMade(outcome);
  if (recorded && (state == PageState::kConfirmed || state == PageState::kFailed ||
                   state == PageState::kExpired)) {
    settings_.metrics->PageFinished(state);
  }
}

}  // namespace kestrani
