#include "gateway/equipment/espa_input.h"

#include <boost/asio/post.hpp>
#include <chrono>
#include <utility>

#include "gateway/common/printable_text.h"
#include "gateway/recipients/roster.h"

namespace kestrani {

namespace {

constexpr std::chrono::milliseconds kTick{100};
constexpr UnixMs kQuietMs = UnixMs{30} * 1000;

EspaLinkSettings LinkSettingsOf(const EspaInputEntry& input) {
  EspaLinkSettings settings = EspaLinkDefaults(input.master ? EspaRole::kMaster : EspaRole::kSlave);
  settings.ownAddress = input.station;
  settings.peerAddress = input.peer;
  return settings;
}

EspaPolicy PolicyOf(const EspaInputEntry& input, const LiveConfig& config) {
  EspaPolicy policy;
  policy.knowsRecipient = [&config](std::string_view name) {
    return IsKnownRecipient(*config.Current(), name);
  };
  policy.mapCallAddress = [mapping = input.mapping](std::string_view callAddress) {
    return MappedRecipient(mapping, callAddress);
  };
  return policy;
}

std::string_view CallRefusalText(EspaCallRefusal refusal) {
  switch (refusal) {
    case EspaCallRefusal::kNotACall:
      return "not a call";
    case EspaCallRefusal::kNoCallAddress:
      return "no call address";
    case EspaCallRefusal::kUnknownRecipient:
      return "unknown call address";
    case EspaCallRefusal::kBadPriority:
      return "a priority the standard does not list";
    case EspaCallRefusal::kBadCallType:
      return "a call type the standard does not list";
  }
  return "refused";
}

std::string DetailsOf(const EspaCall& call) {
  std::string details;
  if (!call.beepCoding.empty()) details = "beep " + PrintableAscii(call.beepCoding);
  if (!call.transmissions.empty()) {
    details += (details.empty() ? "" : ", ") + std::string("transmissions ") +
               PrintableAscii(call.transmissions);
  }
  return details;
}

// The status of a call from its pages, newest first: busy while one is on air, in queue while
// one waits, paged when the newest was confirmed; nothing else is known of it.
std::optional<EspaCallStatus> CallStatusOf(const std::vector<StoredPage>& pages) {
  for (const StoredPage& page : pages) {
    if (page.state == PageState::kSending) return EspaCallStatus::kBusy;
  }
  for (const StoredPage& page : pages) {
    if (IsWaiting(page.state)) return EspaCallStatus::kInQueue;
  }
  if (!pages.empty() && pages.front().state == PageState::kConfirmed) {
    return EspaCallStatus::kPaged;
  }
  return std::nullopt;
}

}  // namespace

EspaInput::EspaInput(boost::asio::io_context& loop, const EquipmentParts& parts,
                     EspaInputEntry input)
    : loop_(loop),
      parts_(parts),
      input_(std::move(input)),
      who_("espa " + input_.name),
      policy_(PolicyOf(input_, parts.config)),
      link_(LinkSettingsOf(input_), NowUnixMs()),
      ticker_(loop) {}

void EspaInput::Start() {
  std::weak_ptr<EspaInput> weak = shared_from_this();
  SerialLineInput::Handlers handlers;
  handlers.bytes = [weak](std::string_view bytes, UnixMs nowMs) {
    if (const auto self = weak.lock()) self->OnBytes(bytes, nowMs);
  };
  handlers.opened = [weak] {
    // A fresh link: what the old line was in the middle of is gone with it.
    if (const auto self = weak.lock())
      self->link_ = EspaLink(LinkSettingsOf(self->input_), NowUnixMs());
  };
  handlers.gone = [weak] {
    if (const auto self = weak.lock()) {
      self->parts_.metrics.Inputs().LinkUp(self->input_.name, false, self->parts_.log,
                                           "the line has gone");
    }
  };
  line_ = std::make_shared<SerialLineInput>(loop_, who_, input_.device, input_.line, parts_.log,
                                            std::move(handlers));
  line_->Start();
  Tick();
}

template <typename Work>
void EspaInput::OnLoop(Work work) {
  boost::asio::post(loop_, [self = shared_from_this(), work = std::move(work)]() mutable {
    if (!self->stopped_) work(*self);
  });
}

void EspaInput::OnBytes(std::string_view bytes, UnixMs nowMs) {
  Apply(link_.OnBytes(bytes, nowMs));
  const std::optional<UnixMs> last = link_.LastPeerTokenMs();
  if (last && nowMs - *last < kQuietMs)
    parts_.metrics.Inputs().LinkUp(input_.name, true, parts_.log);
}

void EspaInput::Tick() {
  if (stopped_) return;
  const UnixMs nowMs = NowUnixMs();
  if (line_->IsOpen()) Apply(link_.OnTick(nowMs));
  CheckQuiet(nowMs);
  ticker_.expires_after(kTick);
  ticker_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
    const auto self = weak.lock();
    if (!error && self) self->Tick();
  });
}

void EspaInput::CheckQuiet(UnixMs nowMs) {
  const std::optional<UnixMs> last = link_.LastPeerTokenMs();
  if (last && nowMs - *last >= kQuietMs) {
    parts_.metrics.Inputs().LinkUp(input_.name, false, parts_.log, "no valid traffic for 30 s");
  }
}

void EspaInput::Apply(EspaLinkStep step) {
  line_->Write(std::move(step.out));
  for (EspaLinkEvent& event : step.events) {
    switch (event.kind) {
      case EspaLinkEvent::Kind::kBlock:
        OnBlock(*event.block);
        break;
      case EspaLinkEvent::Kind::kBadBlock:
        if (event.error == EspaBlockError::kBadBcc) {
          parts_.metrics.Inputs().Counted(input_.name, InputMetrics::Count::kChecksumError);
        } else {
          parts_.metrics.Inputs().Counted(input_.name, InputMetrics::Count::kRefused);
          parts_.log.Notice(who_ +
                            ": block refused: " + std::string(EspaBlockErrorName(event.error)));
        }
        break;
      case EspaLinkEvent::Kind::kSendFailed:
        parts_.log.Notice(who_ + ": the peer did not take our status block; given up");
        break;
      case EspaLinkEvent::Kind::kSent:
      case EspaLinkEvent::Kind::kLineTakenBack:
        break;
    }
  }
}

void EspaInput::OnBlock(const EspaBlock& block) {
  switch (block.header) {
    case EspaHeader::kCallToPager:
      OnCall(block);
      return;
    case EspaHeader::kStatusRequest:
      AnswerStatus(std::string(EspaStatusRequestAddress(block).value_or("")));
      return;
    case EspaHeader::kStatusInformation:
      break;
  }
  Refuse(EspaNakReason::kInvalid, "a status information block is not ours to take");
}

void EspaInput::OnCall(const EspaBlock& block) {
  EspaCallRead read = ReadEspaCall(block, policy_);
  if (!read.call) {
    const std::optional<std::string_view> address = block.Value(EspaField::kCallAddress);
    Refuse(EspaNakReason::kInvalid, "call " + PrintableAscii(address.value_or("")) +
                                        " refused: " + std::string(CallRefusalText(read.refusal)));
    return;
  }
  if (read.call->kind == EspaCallKind::kCancel) {
    Cancel(*read.call);
  } else {
    Page(std::move(*read.call));
  }
}

void EspaInput::Page(EspaCall call) {
  PageRequest request = std::move(call.request);
  request.source = PageSource::kEspa;
  MarkEquipmentOrigin(request, input_.name, call.callAddress, DetailsOf(call));
  const std::string callAddress = PrintableAscii(call.callAddress);
  const auto refused = parts_.intake.Submit(
      std::move(request),
      [self = shared_from_this(), callAddress](const std::optional<std::vector<std::int64_t>>& ids,
                                               bool /*duplicate*/, const std::string& reason) {
        self->OnLoop([ids, reason, callAddress](EspaInput& input) {
          if (!ids) {
            input.parts_.log.Error(input.who_ + ": call " + callAddress + " not queued: " + reason);
            input.Refuse(EspaNakReason::kBusy, {});
            return;
          }
          input.parts_.log.Info(input.who_ + ": call " + callAddress + ": pages " + IdsText(*ids) +
                                " queued");
          input.Acknowledge();
        });
      });
  if (refused)
    Refuse(EspaNakReason::kInvalid, "call " + callAddress + " refused: " + RefusalText(*refused));
}

void EspaInput::Cancel(const EspaCall& call) {
  parts_.writer.Cancel(
      input_.name, call.callAddress,
      [self = shared_from_this(), callAddress = PrintableAscii(call.callAddress)](
          const std::optional<std::vector<std::int64_t>>& ids, const std::string& reason) {
        self->OnLoop([ids, reason, callAddress](EspaInput& input) {
          if (!ids) {
            input.parts_.log.Error(input.who_ + ": reset of call " + callAddress +
                                   " not done: " + reason);
            input.Refuse(EspaNakReason::kBusy, {});
            return;
          }
          for (std::size_t i = 0; i < ids->size(); ++i) {
            input.parts_.metrics.PageFinished(PageState::kCancelled);
          }
          input.parts_.log.Info(input.who_ + ": reset of call " + callAddress + ": " +
                                std::to_string(ids->size()) + " waiting pages cancelled");
          input.Acknowledge();
        });
      });
}

void EspaInput::AnswerStatus(const std::string& callAddress) {
  parts_.reader.FindByReference(
      input_.name, callAddress,
      [self = shared_from_this(), callAddress](std::optional<std::vector<StoredPage>> pages) {
        self->OnLoop([callAddress, pages = std::move(pages)](EspaInput& input) {
          EspaStatus status;
          if (pages) status.call = CallStatusOf(*pages);
          status.transmitterFailure = input.parts_.transmitterUp && !input.parts_.transmitterUp();
          const std::optional<EspaBlock> block = EspaStatusInformation(callAddress, status);
          if (block && !input.link_.Send(*block)) {
            input.parts_.log.Notice(input.who_ + ": status answers pile up; one dropped");
          }
          input.Acknowledge();
        });
      });
}

void EspaInput::Acknowledge() {
  parts_.metrics.Inputs().Counted(input_.name, InputMetrics::Count::kAccepted);
  Apply(link_.Acknowledge(NowUnixMs()));
}

void EspaInput::Refuse(EspaNakReason reason, const std::string& why) {
  if (!why.empty()) parts_.log.Notice(who_ + ": " + why);
  parts_.metrics.Inputs().Counted(input_.name, InputMetrics::Count::kRefused);
  Apply(link_.Refuse(reason, NowUnixMs()));
}

void EspaInput::Stop() {
  stopped_ = true;
  ticker_.cancel();
  if (line_) line_->Stop();
}

}  // namespace kestrani
