#include "gateway/equipment/tap_driver.h"

#include <boost/asio/post.hpp>
#include <chrono>
#include <utility>

#include "gateway/config/password.h"
#include "gateway/recipients/roster.h"

namespace kestrani {

TapPolicy TapPolicyOf(const TapInputEntry& input, const LiveConfig& config) {
  TapPolicy policy;
  if (!input.passwordHash.empty()) {
    policy.passwordTaken = [hash = input.passwordHash](std::string_view given) {
      return PasswordMatches(hash, given);
    };
  }
  policy.knowsRecipient = [&config](std::string_view name) {
    return IsKnownRecipient(*config.Current(), name);
  };
  policy.mapPagerId = [mapping = input.mapping](std::string_view pagerId) {
    return MappedRecipient(mapping, pagerId);
  };
  return policy;
}

TapDriver::TapDriver(boost::asio::io_context& loop, const EquipmentParts& parts,
                     const TapInputEntry& input, std::string who, Send send)
    : loop_(loop),
      parts_(parts),
      name_(input.name),
      who_(std::move(who)),
      send_(std::move(send)),
      session_(TapPolicyOf(input, parts.config), NowUnixMs()),
      timer_(loop) {}

void TapDriver::OnBytes(std::string_view bytes, UnixMs nowMs) {
  if (stopped_) return;
  Take(session_.OnBytes(bytes, nowMs));
}

void TapDriver::Take(TapStep step) {
  if (step.checksumError)
    parts_.metrics.Inputs().Counted(name_, InputMetrics::Count::kChecksumError);
  if (step.refused) parts_.metrics.Inputs().Counted(name_, InputMetrics::Count::kRefused);
  if (!step.send.empty() || step.hangUp) send_(std::move(step.send), step.hangUp);
  if (step.submit) {
    Submit(std::move(*step.submit));
    return;
  }
  ArmTimer();
}

void TapDriver::Submit(PageRequest request) {
  request.source = PageSource::kTap;
  const Recipient& to = request.recipients.front();
  MarkEquipmentOrigin(request, name_, to.name.empty() ? std::to_string(to.address) : to.name, {});
  timer_.cancel();
  const auto refused = parts_.intake.Submit(
      std::move(request),
      [self = shared_from_this()](const std::optional<std::vector<std::int64_t>>& ids,
                                  bool /*duplicate*/, const std::string& reason) {
        boost::asio::post(self->loop_, [self, ids, reason] { self->OnStored(ids, reason); });
      });
  if (refused) {
    parts_.log.Notice(who_ + ": transaction refused: " + RefusalText(*refused));
    Take(session_.OnRefused(refused->why, NowUnixMs()));
  }
}

void TapDriver::OnStored(const std::optional<std::vector<std::int64_t>>& ids,
                         const std::string& reason) {
  if (stopped_) return;
  if (ids) {
    parts_.log.Info(who_ + ": pages " + IdsText(*ids) + " queued");
    parts_.metrics.Inputs().Counted(name_, InputMetrics::Count::kAccepted);
  } else {
    parts_.log.Error(who_ + ": pages not queued: " + reason);
  }
  Take(session_.OnStored(ids, NowUnixMs()));
}

void TapDriver::ArmTimer() {
  const UnixMs deadline = session_.Deadline();
  if (deadline == 0) {
    timer_.cancel();
    return;
  }
  timer_.expires_after(std::chrono::milliseconds(std::max<UnixMs>(0, deadline - NowUnixMs())));
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
    const auto self = weak.lock();
    if (error || !self || self->stopped_) return;
    self->Take(self->session_.OnTimer(NowUnixMs()));
  });
}

void TapDriver::Stop() {
  stopped_ = true;
  timer_.cancel();
}

}  // namespace kestrani
