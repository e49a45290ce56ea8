#include "gateway/tap/tap_session.h"

#include <algorithm>
#include <utility>

#include "gateway/tap/tap_checksum.h"

namespace kestrani {

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEot = 0x04;
constexpr char kCr = 0x0D;
constexpr char kEtb = 0x17;
constexpr char kSub = 0x1A;
constexpr char kEsc = 0x1B;
constexpr char kUs = 0x1F;
constexpr char kEscapeOffset = 0x40;
constexpr std::string_view kService = "PG1";
constexpr std::size_t kMostLogonBytes = kService.size() + kTapMostPasswordBytes;

constexpr std::string_view kAckLine = "\x06\r";
constexpr std::string_view kNakLine = "\x15\r";
constexpr std::string_view kRsLine = "\x1e\r";
constexpr std::string_view kDisconnect = "\x1b\x04\r";
constexpr std::string_view kGoAhead = "\x1b[p\r";

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void SendLine(std::string_view line, TapStep& step) {
  step.send.append(line).push_back(kCr);
}

}  // namespace

TapSession::TapSession(TapPolicy policy, UnixMs nowMs)
    : policy_(std::move(policy)), lastInputMs_(nowMs) {}

TapStep TapSession::OnBytes(std::string_view bytes, UnixMs nowMs) {
  TapStep step;
  if (phase_ == Phase::kEnded) return step;
  if (phase_ == Phase::kCommit) {
    held_.append(bytes.substr(0, kTapMostHeldBytes - std::min(held_.size(), kTapMostHeldBytes)));
    return step;
  }
  if (!bytes.empty()) lastInputMs_ = nowMs;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    OnByte(bytes[i], step);
    if (phase_ == Phase::kEnded) break;
    if (phase_ == Phase::kCommit) {
      held_.assign(bytes.substr(i + 1, kTapMostHeldBytes));
      break;
    }
  }
  return step;
}

TapStep TapSession::OnTimer(UnixMs nowMs) {
  TapStep step;
  const UnixMs deadline = Deadline();
  if (deadline != 0 && nowMs >= deadline) HangUp("501 Time-out waiting for input", step);
  return step;
}

UnixMs TapSession::Deadline() const {
  if (phase_ == Phase::kCommit || phase_ == Phase::kEnded) return 0;
  return lastInputMs_ + kTapT3Ms;
}

void TapSession::OnByte(char c, TapStep& step) {
  switch (unit_) {
    case Unit::kIdle:
      OnIdleByte(c, step);
      return;
    case Unit::kLogonLine:
      OnLogonByte(c, step);
      return;
    case Unit::kBlock:
      OnBlockByte(c);
      return;
    case Unit::kChecksum:
    case Unit::kBlockEnd:
      OnChecksumByte(c, step);
      return;
  }
}

// Between logons and blocks: CR asks for ID= before the logon, ESC starts a logon, STX a
// block once logged on, EOT ends the session at any time; anything else is line noise and
// passed over.
void TapSession::OnIdleByte(char c, TapStep& step) {
  if (c == kEsc) {
    unit_ = Unit::kLogonLine;
    logonLine_.clear();
    logonOverlong_ = false;
    return;
  }
  if (c == kEot) {
    HangUp("115 Goodbye", step);
  } else if (phase_ == Phase::kLogon) {
    if (c == kCr) step.send.append("ID=");
  } else if (c == kStx) {
    block_ = Block();
    block_.sum = TapBlockSum(std::string_view(&c, 1));
    block_.length = 1;
    unit_ = Unit::kBlock;
  }
}

void TapSession::OnLogonByte(char c, TapStep& step) {
  if (c != kCr) {
    if (logonLine_.size() < kMostLogonBytes) {
      logonLine_.push_back(c);
    } else {
      logonOverlong_ = true;
    }
    return;
  }
  unit_ = Unit::kIdle;
  FinishLogon(step);
}

void TapSession::FinishLogon(TapStep& step) {
  const std::string_view line = logonLine_;
  const bool wellFormed = !logonOverlong_ && line.size() >= kService.size();
  const bool service = wellFormed && line.substr(0, kService.size()) == kService;
  const std::string_view given = service ? line.substr(kService.size()) : std::string_view();
  if (service && (!policy_.passwordTaken || policy_.passwordTaken(given))) {
    logonFailures_ = 0;
    phase_ = Phase::kReady;
    SendLine("110 1.8", step);
    step.send.append(kAckLine).append(kGoAhead);
    return;
  }
  const std::string_view codeLine = wellFormed ? "508 Logon refused: wrong password or service"
                                               : "507 Logon refused: malformed logon sequence";
  if (++logonFailures_ >= kTapLogonTries) {
    HangUp(codeLine, step);
    return;
  }
  SendLine(codeLine, step);
  step.send.append(kNakLine);
}

void TapSession::OnBlockByte(char c) {
  Block& block = block_;
  if (c == kStx && !block.escape) {  // the sender starts the block again
    block = Block();
  }
  block.sum += TapBlockSum(std::string_view(&c, 1));
  if (++block.length > kTapMostBlockBytes) {
    block.overlong = true;
    block.fields.clear();
    block.open.clear();
  }
  if (block.escape) {
    block.escape = false;
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x40 || u > 0x5F) block.badEscape = true;
    if (!block.overlong) block.open.push_back(static_cast<char>(c - kEscapeOffset));
    return;
  }
  switch (c) {
    case kCr:
      if (!block.overlong) block.fields.push_back(std::move(block.open));
      block.open.clear();
      return;
    case kEtx:
    case kEtb:
    case kUs:
      block.end = c;
      unit_ = Unit::kChecksum;
      return;
    case kSub:
      block.escape = true;
      return;
    default:
      if (!block.overlong) block.open.push_back(c);
  }
}

// The three checksum characters, then the CR that ends the block; a CR among them ends it
// early (a checksum too short, answered as a wrong one).
void TapSession::OnChecksumByte(char c, TapStep& step) {
  if (++block_.length > kTapMostBlockBytes) block_.overlong = true;
  if (unit_ == Unit::kChecksum && c != kCr) {
    block_.checksum.push_back(c);
    if (block_.checksum.size() == kTapChecksumLength) unit_ = Unit::kBlockEnd;
    return;
  }
  if (c != kCr) block_.checksum.push_back(c);  // too long: no checksum matches it
  unit_ = Unit::kIdle;
  FinishBlock(step);
}

void TapSession::FinishBlock(TapStep& step) {
  const bool framed = block_.checksum.size() == kTapChecksumLength;
  if (!framed || !TapChecksumMatches(block_.sum, block_.checksum)) {
    step.checksumError = true;
    if (++checksumFailures_ >= kTapChecksumTries) {
      checksumFailures_ = 0;
      GiveUp("503 Too many checksum errors, transaction given up", step);
      return;
    }
    SendLine("514 Checksum error", step);
    step.send.append(kNakLine);
    return;
  }
  checksumFailures_ = 0;
  if (block_.overlong) return GiveUp("515 Format error: block longer than 256 characters", step);
  if (block_.badEscape) return GiveUp("515 Format error: bad transparency sequence", step);
  AcceptBlock(step);
}

void TapSession::AcceptBlock(TapStep& step) {
  Block block = std::move(block_);
  block_ = Block();
  for (const std::string& field : block.fields) AddField(field, false);
  // A field ends with the block's end even without its CR, unless US says it goes on.
  if (block.end == kUs || !block.open.empty()) AddField(block.open, block.end == kUs);
  if (transaction_.message.size() > kTapMostMessageBytes) {
    return GiveUp("513 Message too long", step);
  }
  if (transaction_.idDone && !transaction_.recipient) {
    const auto refusal = CheckPagerId();
    if (refusal) return GiveUp(*refusal, step);
  }
  if (block.end != kEtx) {
    step.send.append(kAckLine);
    return;
  }
  if (!transaction_.recipient) return GiveUp("515 Format error: no pager id", step);
  if (!transaction_.hasMessage) return GiveUp("515 Format error: no message field", step);
  if (transaction_.message.empty()) return GiveUp("515 Format error: empty message", step);
  PageRequest request;
  request.recipients = {*transaction_.recipient};
  request.text.bytes = std::move(transaction_.message);
  request.text.fit = TextFit::kRefuseTooLong;
  request.source = PageSource::kTap;
  transaction_ = Transaction();
  step.submit = std::move(request);
  phase_ = Phase::kCommit;
}

// A field (or the part of one) of the block into the transaction: the pager id until its first
// field is complete (open: it goes on in the next block), the message after it. The message's
// fields and their parts are joined as they are, so a part that goes on needs no mark.
void TapSession::AddField(const std::string& text, bool open) {
  Transaction& t = transaction_;
  if (!t.idDone) {
    if (t.pagerId.size() < kTapMostBlockBytes) t.pagerId.append(text, 0, kTapMostBlockBytes);
    t.idDone = !open;
    return;
  }
  t.hasMessage = true;
  if (t.message.size() <= kTapMostMessageBytes) t.message.append(text, 0, kTapMostMessageBytes + 1);
}

// The code line refusing the transaction's pager id, or nothing when it names a recipient.
std::optional<std::string> TapSession::CheckPagerId() {
  const std::string& id = transaction_.pagerId;
  if (policy_.mapPagerId) {
    if (std::optional<Recipient> mapped = policy_.mapPagerId(id)) {
      transaction_.recipient = std::move(mapped);
      return std::nullopt;
    }
  }
  Recipient recipient;
  if (IsDigits(id)) {
    const auto address = PagerAddressFromDigits(id);
    if (!address) return std::string("510 Invalid pager id");
    recipient.address = *address;
  } else {
    if (id.empty()) return std::string("510 Invalid pager id");
    if (!policy_.knowsRecipient || !policy_.knowsRecipient(id)) {
      return std::string("511 Unknown pager id");
    }
    recipient.name = id;
  }
  transaction_.recipient = std::move(recipient);
  return std::nullopt;
}

void TapSession::GiveUp(std::string_view codeLine, TapStep& step) {
  transaction_ = Transaction();
  SendLine(codeLine, step);
  step.send.append(kRsLine);
  step.refused = true;
}

void TapSession::HangUp(std::string_view codeLine, TapStep& step) {
  SendLine(codeLine, step);
  step.send.append(kDisconnect);
  step.hangUp = true;
  phase_ = Phase::kEnded;
  held_.clear();
}

TapStep TapSession::OnRefused(IntakeRefusal refusal, UnixMs nowMs) {
  switch (refusal) {
    case IntakeRefusal::kUnknownRecipient:
      return Answered("511 Unknown pager id", kRsLine, nowMs);
    case IntakeRefusal::kNoOneOnDuty:
      return Answered("512 No one on duty for this pager id, try later", kRsLine, nowMs);
    case IntakeRefusal::kTextDoesNotFit:
      return Answered("513 Message too long", kRsLine, nowMs);
    case IntakeRefusal::kNoRecipient:
    case IntakeRefusal::kBadRecipient:
    case IntakeRefusal::kTooManyRecipients:
      break;
  }
  return Answered("510 Invalid pager id", kRsLine, nowMs);
}

TapStep TapSession::OnStored(const std::optional<std::vector<std::int64_t>>& ids, UnixMs nowMs) {
  if (!ids) return Answered("512 Cannot queue the page now, try later", kRsLine, nowMs);
  std::string line = "211 Page queued as";
  for (const std::int64_t id : *ids) line += " " + std::to_string(id);
  return Answered(line, kAckLine, nowMs);
}

// The answer to the transaction, and the steps of the bytes held while it was awaited.
TapStep TapSession::Answered(std::string_view codeLine, std::string_view control, UnixMs nowMs) {
  TapStep step;
  if (phase_ != Phase::kCommit) return step;
  phase_ = Phase::kReady;
  lastInputMs_ = nowMs;
  const std::string held = std::move(held_);
  held_.clear();
  step = OnBytes(held, nowMs);
  std::string answer(codeLine);
  answer.push_back(kCr);
  step.send.insert(0, answer.append(control));
  step.refused = step.refused || control == kRsLine;
  return step;
}

}  // namespace kestrani
