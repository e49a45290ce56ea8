#include "gateway/espa/espa_link.h"

#include <utility>

namespace kestrani {

EspaLinkSettings EspaLinkDefaults(EspaRole role) {
  EspaLinkSettings settings;
  settings.role = role;
  settings.ownAddress = role == EspaRole::kMaster ? '1' : '2';
  settings.peerAddress = role == EspaRole::kMaster ? '2' : '1';
  return settings;
}

EspaLink::EspaLink(EspaLinkSettings settings, UnixMs nowMs)
    : settings_(settings), lastTrafficMs_(nowMs), nextPollMs_(nowMs) {}

EspaLinkStep EspaLink::OnBytes(std::string_view bytes, UnixMs nowMs) {
  EspaLinkStep step;
  for (const char byte : bytes) {
    if (const auto token = scanner_.Take(byte)) OnToken(*token, nowMs, step);
  }
  return step;
}

EspaLinkStep EspaLink::OnTick(UnixMs nowMs) {
  EspaLinkStep step;
  switch (state_) {
    case State::kIdle:
      if (!IsMaster() || nowMs < nextPollMs_) break;
      if (!outbox_.empty() && !lastSentEot_) {
        Select(nowMs, step);
      } else {
        Poll(nowMs, step);
      }
      break;
    case State::kPolled:
      if (nowMs >= deadlineMs_) ToIdle(nowMs);
      break;
    case State::kSelecting:
    case State::kSending:
      if (nowMs >= deadlineMs_) Retry(nowMs, step);
      break;
    case State::kReceiving:
    case State::kOther:
      if (nowMs - lastTrafficMs_ < settings_.lineTimeoutMs) break;
      if (IsMaster()) {
        Write(std::string(1, kEspaEot), step);
        step.events.push_back({EspaLinkEvent::Kind::kLineTakenBack, std::nullopt, {}});
      }
      ToIdle(nowMs);
      break;
    case State::kAwaitingWord:
      break;
  }
  return step;
}

bool EspaLink::Send(const EspaBlock& block) {
  if (outbox_.size() >= settings_.mostQueuedBlocks) return false;
  outbox_.push_back(BuildEspaBlock(block));
  return true;
}

EspaLinkStep EspaLink::Acknowledge(UnixMs nowMs) {
  EspaLinkStep step;
  if (state_ != State::kAwaitingWord) return step;
  Write(std::string(1, kEspaAck), step);
  StartReceiving(nowMs);
  return step;
}

EspaLinkStep EspaLink::Refuse(EspaNakReason reason, UnixMs nowMs) {
  EspaLinkStep step;
  if (state_ != State::kAwaitingWord) return step;
  Nak(reason, step);
  StartReceiving(nowMs);
  return step;
}

void EspaLink::OnToken(const EspaToken& token, UnixMs nowMs, EspaLinkStep& step) {
  lastTrafficMs_ = nowMs;
  lastPeerTokenMs_ = nowMs;
  switch (token.kind) {
    case EspaToken::Kind::kEot:
      // The peer ends its transfer, gives up ours, or (from the control station) starts a poll.
      if (state_ != State::kAwaitingWord && state_ != State::kIdle) {
        if (state_ == State::kSelecting || state_ == State::kSending) attempts_ = 0;
        ToIdle(nowMs);
      }
      break;
    case EspaToken::Kind::kAck:
    case EspaToken::Kind::kNak:
      if (state_ == State::kSelecting || state_ == State::kSending) {
        OnAnswer(token.kind == EspaToken::Kind::kAck, nowMs, step);
      }
      break;
    case EspaToken::Kind::kEnquiry:
      OnEnquiry(token, nowMs, step);
      break;
    case EspaToken::Kind::kBlock:
    case EspaToken::Kind::kOverlong:
      Receivable(token, nowMs, step);
      break;
  }
}

void EspaLink::OnEnquiry(const EspaToken& token, UnixMs nowMs, EspaLinkStep& step) {
  const bool free = state_ == State::kIdle || state_ == State::kReceiving ||
                    state_ == State::kOther || state_ == State::kPolled;
  if (!free) return;
  if (token.station != settings_.ownAddress) {
    if (!IsMaster()) Wait(State::kOther, nowMs);  // another station's turn
    return;
  }
  if (IsMaster() || !token.afterEot) {  // we are selected
    Write(std::string(1, kEspaAck), step);
    StartReceiving(nowMs);
  } else if (outbox_.empty()) {  // polled, with nothing to send
    Write(std::string(1, kEspaEot), step);
    ToIdle(nowMs);
  } else {
    Select(nowMs, step);
  }
}

void EspaLink::Receivable(const EspaToken& token, UnixMs nowMs, EspaLinkStep& step) {
  // A block is taken when the peer may send one: selected, polled, or unasked on a free line.
  const bool taken =
      state_ == State::kReceiving || state_ == State::kIdle || state_ == State::kPolled;
  if (!taken) return;
  if (token.kind == EspaToken::Kind::kOverlong) {
    Nak(EspaNakReason::kInvalid, step);
    step.events.push_back(
        {EspaLinkEvent::Kind::kBadBlock, std::nullopt, EspaBlockError::kMalformed});
    StartReceiving(nowMs);
    return;
  }
  OnBlock(token.block, nowMs, step);
}

void EspaLink::OnBlock(const std::string& bytes, UnixMs nowMs, EspaLinkStep& step) {
  EspaParse parse = ParseEspaBlock(bytes);
  if (parse.block) {
    step.events.push_back({EspaLinkEvent::Kind::kBlock, std::move(parse.block), {}});
    Wait(State::kAwaitingWord, nowMs);
    return;
  }
  Nak(parse.error == EspaBlockError::kBadBcc ? EspaNakReason::kTransmission
                                             : EspaNakReason::kInvalid,
      step);
  step.events.push_back({EspaLinkEvent::Kind::kBadBlock, std::nullopt, parse.error});
  StartReceiving(nowMs);
}

void EspaLink::OnAnswer(bool ack, UnixMs nowMs, EspaLinkStep& step) {
  if (!ack) {
    Retry(nowMs, step);
    return;
  }
  if (state_ == State::kSending) {
    outbox_.pop_front();
    step.events.push_back({EspaLinkEvent::Kind::kSent, std::nullopt, {}});
  }
  attempts_ = 0;
  if (outbox_.empty()) {
    EndTransfer(nowMs, step);
  } else {
    SendHead(nowMs, step);
  }
}

void EspaLink::SendHead(UnixMs nowMs, EspaLinkStep& step) {
  Write(outbox_.front(), step);
  ++attempts_;
  Wait(State::kSending, nowMs);
  deadlineMs_ = nowMs + settings_.replyTimeoutMs;
}

void EspaLink::Retry(UnixMs nowMs, EspaLinkStep& step) {
  // A selection refused or unanswered counts as an attempt of the block, as a NAK to it does.
  if (state_ == State::kSelecting) ++attempts_;
  if (attempts_ < settings_.blockAttempts) {
    if (state_ == State::kSending) {
      SendHead(nowMs, step);
      return;
    }
  } else {
    outbox_.pop_front();
    attempts_ = 0;
    step.events.push_back({EspaLinkEvent::Kind::kSendFailed, std::nullopt, {}});
  }
  EndTransfer(nowMs, step);
}

void EspaLink::EndTransfer(UnixMs nowMs, EspaLinkStep& step) {
  Write(std::string(1, kEspaEot), step);
  ToIdle(nowMs);
}

void EspaLink::Nak(EspaNakReason reason, EspaLinkStep& step) {
  std::string nak;
  if (settings_.nakDigits) nak.push_back(static_cast<char>(reason));
  nak.push_back(kEspaNak);
  Write(nak, step);
}

void EspaLink::Write(std::string_view bytes, EspaLinkStep& step) {
  step.out.append(bytes);
  if (!bytes.empty()) lastSentEot_ = bytes.back() == kEspaEot;
}

void EspaLink::Poll(UnixMs nowMs, EspaLinkStep& step) {
  const char poll[] = {kEspaEot, settings_.peerAddress, kEspaEnq};
  Write(std::string_view(poll, sizeof poll), step);
  Wait(State::kPolled, nowMs);
  deadlineMs_ = nowMs + settings_.replyTimeoutMs;
}

void EspaLink::Select(UnixMs nowMs, EspaLinkStep& step) {
  const char select[] = {settings_.peerAddress, kEspaEnq};
  Write(std::string_view(select, sizeof select), step);
  Wait(State::kSelecting, nowMs);
  deadlineMs_ = nowMs + settings_.replyTimeoutMs;
}

void EspaLink::StartReceiving(UnixMs nowMs) {
  Wait(State::kReceiving, nowMs);
}

void EspaLink::Wait(State state, UnixMs nowMs) {
  state_ = state;
  lastTrafficMs_ = nowMs;
}

void EspaLink::ToIdle(UnixMs nowMs) {
  Wait(State::kIdle, nowMs);
  nextPollMs_ = nowMs + settings_.pollGapMs;
}

}  // namespace kestrani
