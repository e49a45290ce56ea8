/*
 * A TAP sender state machine driven by Receive for line bytes and Tick for deadlines. It sends CRs
 * until the terminal prompts ID=, logs on with ESC PG1 and the password, then awaits ACK and the
 * ESC [ p go-ahead. Queued pages then go out one block at a time, each awaiting ACK, NAK or RS,
 * while raw items go out unanswered. Each state keeps one deadline in deadline_, and Finish sends
 * EOT CR and awaits ESC EOT. Close fails everything still queued.
 */
#include "panel/tap_sender.h"

#include <cctype>

#include "panel/tap_block.h"

namespace kestrani::panel {

namespace {

const std::string kAckLine(1, tap::kAck);
const std::string kNakLine(1, tap::kNak);
const std::string kRsLine(1, tap::kRs);
// Answer lines are compared whole, without their CR.
const std::string kHangUpLine{tap::kEsc, tap::kEot};
const std::string kGoAheadLine{tap::kEsc, '[', 'p'};

std::string Printable(const std::string& line) {
  std::string shown = line;
  for (char& c : shown) {
    // A signed char above 0x7F is negative, so the first test catches it too.
    if (c < 0x20 || c >= 0x7F) c = '?';
  }
  return shown;
}

}  // namespace

TapSender::TapSender(TapSettings settings, PanelMs now)
    : settings_(std::move(settings)), deadline_(now) {}

void TapSender::Add(PanelItem item, PanelMs now) {
  // After closing has begun, new items fail at once with the recorded reason.
  if (state_ == State::kClosed || state_ == State::kClosing) {
    const std::string reason = closedReason_.empty() ? "closed" : closedReason_;
    Outcome("FAILED " + std::to_string(item.number) + " " + reason, false);
    return;
  }
  queue_.push_back(std::move(item));
  // Only a ready sender starts work at once; otherwise the item waits its turn in the queue.
  if (state_ == State::kReady) StartNext(now);
}

void TapSender::Receive(std::string_view bytes, PanelMs now) {
  for (const char byte : bytes) {
    if (byte == '\n') continue;
    if (byte == tap::kCr) {
      const std::string line = std::move(line_);
      line_.clear();
      OnLine(line, now);
      continue;
    }
    // Overlong lines are truncated but still end at the next CR.
    if (line_.size() < kTapLongestLine) line_ += byte;
    // The prompt arrives without a CR, so it is matched as it builds up; it triggers logon only in
    // the wake-up state.
    if (line_ == "ID=") {
      line_.clear();
      if (state_ == State::kWakeUp) SendLogon(now);
    }
  }
}

void TapSender::OnLine(const std::string& line, PanelMs now) {
  switch (state_) {
    case State::kLogon:
    case State::kGoAhead:
      OnLogonLine(line, now);
      break;
    case State::kBlockSent:
      OnBlockAnswer(line, now);
      break;
    case State::kClosing:
      if (line == kHangUpLine) {
        Note("LINE goodbye");
        Enter(State::kClosed, now);
      } else {
        NoteCode(line);
      }
      break;
    default:
      if (line == kHangUpLine) {
        Note("LINE the terminal hung up");
        Close("hang-up");
      } else {
        NoteCode(line);
      }
      break;
  }
}

void TapSender::OnLogonLine(const std::string& line, PanelMs now) {
  if (line == kAckLine && state_ == State::kLogon) {
    Note("LOGON ok");
    Enter(State::kGoAhead, now + kTapBlockAnswerMs);
  } else if (line == kNakLine && state_ == State::kLogon) {
    // A NAK repeats the logon until kTapTries attempts have been made.
    if (tries_ < kTapTries) {
      ++tries_;
      Send(std::string{tap::kEsc} + "PG1" + settings_.password + tap::kCr);
      deadline_ = now + kTapBlockAnswerMs;
    } else {
      Note("LOGON refused");
      Close("logon refused");
    }
  } else if (line == kHangUpLine) {
    Note(state_ == State::kLogon ? "LOGON refused" : "LINE the terminal hung up");
    Close(state_ == State::kLogon ? "logon refused" : "hang-up");
  } else if (line == kGoAheadLine) {
    if (state_ == State::kLogon) Note("LOGON ok");
    Enter(State::kReady, now);
    StartNext(now);
  } else {
    NoteCode(line);
  }
}

void TapSender::OnBlockAnswer(const std::string& line, PanelMs now) {
  if (line == kAckLine) {
    if (++block_ < blocks_.size()) {
      // blocksSent_ counts blocks across the whole session. Example: with badChecksumBlock 3 and
      // two-block pages, the first block of the second page is corrupted.
      SendBlock(++blocksSent_ == settings_.badChecksumBlock, now);
    } else {
      EndItem(true, "ACK " + Number(), now);
    }
  } else if (line == kNakLine) {
    Note("NAK " + Number());
    if (tries_ < kTapTries) {
      ++tries_;
      // Resends are never corrupted, so a block with a bad checksum is NAKed once and then
      // accepted.
      Send(TapFramed(blocks_[block_], false));
      deadline_ = now + kTapBlockAnswerMs;
    } else {
      EndItem(false, "FAILED " + Number() + " checksum", now);
    }
  } else if (line == kRsLine) {
    // The reason given is the last three-digit code seen since the block was sent, or "-".
    EndItem(false, "REFUSED " + Number() + " " + (lastCode_.empty() ? "-" : lastCode_), now);
  } else if (line == kHangUpLine) {
    Note("LINE the terminal hung up");
    Close("hang-up");
  } else {
    NoteCode(line);
    const bool coded = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                       std::isdigit(static_cast<unsigned char>(line[1])) &&
                       std::isdigit(static_cast<unsigned char>(line[2]));
    if (coded) lastCode_ = line.substr(0, 3);
  }
}

void TapSender::SendLogon(PanelMs now) {
  tries_ = 1;
  Send(std::string{tap::kEsc} + "PG1" + settings_.password + tap::kCr);
  Enter(State::kLogon, now + kTapBlockAnswerMs);
}

void TapSender::StartNext(PanelMs now) {
  // Raw items at the front count as sent without awaiting any answer; the loop stops at the first
  // page.
  while (!queue_.empty() && queue_.front().kind == PanelItemKind::kRaw) {
    Send(queue_.front().bytes);
    Outcome("SENT " + Number(), true);
    queue_.pop_front();
  }
  if (queue_.empty()) return;
  const PanelItem& page = queue_.front();
  blocks_ = TapPageBlocks(page.pagerId, page.text, settings_.blockBytes);
  block_ = 0;
  SendBlock(++blocksSent_ == settings_.badChecksumBlock, now);
}

void TapSender::SendBlock(bool corrupt, PanelMs now) {
  tries_ = 1;
  lastCode_.clear();
  Send(TapFramed(blocks_[block_], corrupt));
  Enter(State::kBlockSent, now + kTapBlockAnswerMs);
}

void TapSender::EndItem(bool done, const std::string& what, PanelMs now) {
  Outcome(what, done);
  queue_.pop_front();
  Enter(State::kReady, now);
  StartNext(now);
}

void TapSender::NoteCode(const std::string& line) {
  if (!line.empty()) Note("CODE " + Printable(line));
}

void TapSender::Close(const std::string& reason) {
  closedReason_ = reason;
  for (const PanelItem& item : queue_) {
    Outcome("FAILED " + std::to_string(item.number) + " " + reason, false);
  }
  queue_.clear();
  // Closed has no tick, so the old deadline is kept unused.
  Enter(State::kClosed, deadline_);
}

void TapSender::Enter(State state, PanelMs deadline) {
  state_ = state;
  deadline_ = deadline;
}

void TapSender::Tick(PanelMs now) {
  // Fires only in a state that has a deadline, once it has passed.
  if (NextTick() && now >= deadline_) OnTimer(now);
}

void TapSender::OnTimer(PanelMs now) {
  switch (state_) {
    case State::kWakeUp:
      if (wakeUps_ < kTapWakeUps) {
        ++wakeUps_;
        Send(std::string(1, tap::kCr));
        deadline_ = now + kTapWakeUpMs;
      } else {
        Note("LINE no ID= from the terminal");
        Close("no logon");
      }
      break;
    case State::kLogon:
    case State::kGoAhead:
      Note("LINE no answer to the logon");
      Close("no logon");
      break;
    case State::kBlockSent:
      // A timeout fails only the page in flight; the next one starts.
      EndItem(false, "FAILED " + Number() + " timeout", now);
      break;
    case State::kClosing:
      Enter(State::kClosed, now);
      break;
    default:
      break;
  }
}

std::optional<PanelMs> TapSender::NextTick() const {
  if (state_ == State::kReady || state_ == State::kClosed) return std::nullopt;
  return deadline_;
}

bool TapSender::Settled() const {
  // A page awaiting its block answer keeps the sender unsettled.
  return queue_.empty() && state_ != State::kBlockSent;
}

void TapSender::Finish(PanelMs now) {
  if (state_ == State::kReady) {
    // Only a ready sender says goodbye; it then waits up to kTapGoodbyeMs for ESC EOT.
    Send(std::string{tap::kEot, tap::kCr});
    Enter(State::kClosing, now + kTapGoodbyeMs);
  } else if (state_ != State::kClosing) {
    Enter(State::kClosed, now);
  }
}

}  // namespace kestrani::panel
