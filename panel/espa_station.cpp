/*
 * Runs the ESPA line procedure as a state machine driven by bytes and time. Receive feeds each
 * byte to OnByte, which either passes an open block to the reader or dispatches SOH, EOT, ENQ, ACK
 * and NAK to their handlers. Tick fails a head item whose turn is over, and lets OnTimer act on
 * the state once the deadline passes. The head of queue_ is the item under way, and Conclude pops
 * it.
 */
#include "panel/espa_station.h"

#include <algorithm>
#include <string>

namespace kestrani::panel {

namespace {

// A value as a word of an event line: printable ASCII, '-' when empty.
std::string Word(const std::string* value) {
  // Null and empty give "-". Otherwise the value is cut to 32 bytes and each space, control or
  // non-ASCII byte becomes '?', so "a b" gives "a?b". Whether char is signed or not, a byte from
  // 0x80 up fails one of the two tests.
  if (value == nullptr || value->empty()) return "-";
  std::string word = value->substr(0, 32);
  for (char& c : word) {
    if (c <= 0x20 || c >= 0x7F) c = '?';
  }
  return word;
}

const std::string* Record(const EspaReceivedBlock& block, char identifier) {
  const auto found =
      std::find_if(block.records.begin(), block.records.end(),
                   [identifier](const EspaRecord& r) { return r.first == identifier; });
  return found == block.records.end() ? nullptr : &found->second;
}

}  // namespace

// For a block whose only record is 1 = "12", this gives "STATUS 12 call=- system=-".
std::string EspaStatusLine(const EspaReceivedBlock& block) {
  return "STATUS " + Word(Record(block, '1')) + " call=" + Word(Record(block, '7')) +
         " system=" + Word(Record(block, '8'));
}

EspaStation::EspaStation(EspaRole role, char station, char peer, PanelMs now)
    : role_(role), station_(station), peer_(peer), deadline_(now) {}

void EspaStation::Add(PanelItem item, PanelMs now) {
  // Only an item that becomes the new head starts its turn clock here; items added behind it wait
  // for Conclude.
  if (queue_.empty()) headSince_ = now;
  queue_.push_back(std::move(item));
}

void EspaStation::Receive(std::string_view bytes, PanelMs now) {
  for (const char byte : bytes) OnByte(byte, now);
}

void EspaStation::OnByte(char byte, PanelMs now) {
  // Any byte shows the peer is there, so the next unanswered poll is noted again.
  peerSilent_ = false;
  // Traffic pushes the quiet-line deadline back only while receiving.
  if (state_ == State::kReceiving) deadline_ = now + kEspaQuietLineMs;
  if (reader_.Active()) {
    if (byte != espa::kEot) {
      const EspaBlockReader::Step step = reader_.Take(byte);
      if (step == EspaBlockReader::Step::kComplete) OnBlock(reader_.Block(), now);
      if (step == EspaBlockReader::Step::kDropped) Note("LINE a block too long, dropped");
      return;
    }
    // An EOT inside a block throws the partial block away, and is then handled below as an
    // ordinary EOT.
    reader_ = EspaBlockReader();
    Note("LINE a block cut off by EOT, dropped");
  }
  switch (byte) {
    case espa::kSoh:
      // SOH opens a block only where the peer may send one; while we select or send, it is
      // ignored.
      if (state_ == State::kIdle || state_ == State::kPollSent || state_ == State::kReceiving) {
        reader_.Begin();
      }
      break;
    case espa::kEot:
      OnEot(now);
      break;
    case espa::kEnq:
      OnEnq(now);
      break;
    case espa::kAck:
    case espa::kNak:
      OnAnswer(byte == espa::kAck, now);
      break;
    default:
      break;
  }
  // Block bytes return above and never reach here. So on "EOT 1 ENQ", OnEnq sees before_ = EOT and
  // last_ = '1'.
  before_ = last_;
  last_ = byte;
}

void EspaStation::OnBlock(const EspaReceivedBlock& block, PanelMs now) {
  before_ = 0;
  last_ = 0;
  if (!block.bccRight) {
    Send(std::string(1, espa::kNak));
    Note("LINE a block with a bad BCC, NAK sent");
  } else {
    Send(std::string(1, espa::kAck));
    if (block.header == "2") {
      Note(EspaStatusLine(block));
    } else {
      Note("BLOCK header=" + Word(&block.header) + " address=" + Word(Record(block, '1')));
    }
  }
  // Good or bad, any block moves us to receiving with a fresh quiet-line deadline.
  Enter(State::kReceiving, now + kEspaQuietLineMs);
}

void EspaStation::OnEot(PanelMs now) {
  switch (state_) {
    case State::kPollSent:
      LineIsOurs(now);
      break;
    case State::kReceiving:
      if (Master()) {
        LineIsOurs(now);
      } else {
        Enter(State::kIdle, now);
      }
      break;
    case State::kSelectSent:
    case State::kBlockSent:
    case State::kRawSent:
      // The other side ends the transfer we began: the line is not ours any more.
      Note("LINE the transfer ended by the peer");
      selected_ = false;
      Enter(State::kIdle, now + kEspaPollIntervalMs);
      break;
    case State::kIdle:
      break;
  }
}

void EspaStation::OnEnq(PanelMs now) {
  if (last_ != station_) return;  // a poll or selection of another station
  // A slave reads "EOT station ENQ" as a poll; to a master, station ENQ is always a selection.
  if (!Master() && before_ == espa::kEot) {
    // Polled: any transfer of ours that was under way is over.
    selected_ = false;
    LineIsOurs(now);
    return;
  }
  // While our own selection or block waits for an answer, a selection of us goes unanswered.
  if (state_ == State::kSelectSent || state_ == State::kBlockSent) return;
  Send(std::string(1, espa::kAck));
  Enter(State::kReceiving, now + kEspaQuietLineMs);
}

void EspaStation::OnAnswer(bool ack, PanelMs now) {
  // kBlockSent holds only while an item is at the head: the turn check skips that state, and both
  // FailAll and a failing Retry leave it.
  switch (state_) {
    case State::kSelectSent:
      if (ack) {
        selected_ = true;
        SendBlock(now);
      } else {
        Note("LINE the selection refused");
        EndTransfer(now);
      }
      break;
    case State::kBlockSent:
      if (ack) {
        Conclude(true, "ACK " + std::to_string(queue_.front().number), now);
        SendNext(now);
      } else {
        Note("NAK " + std::to_string(queue_.front().number));
        Retry("NAK", now);
      }
      break;
    case State::kRawSent:
      // The raw item is already concluded, so its answer is only news; the state waits for its
      // timer.
      Note(std::string("LINE the raw bytes answered ") + (ack ? "ACK" : "NAK"));
      break;
    default:
      break;
  }
}

void EspaStation::LineIsOurs(PanelMs now) {
  // With nothing to send, a master waits one poll interval before polling again, while a slave
  // hands the line back with EOT and waits idle.
  if (queue_.empty()) {
    if (Master()) {
      Enter(State::kIdle, now + kEspaPollIntervalMs);
    } else {
      Send(std::string(1, espa::kEot));
      Enter(State::kIdle, now);
    }
  } else if (queue_.front().kind == PanelItemKind::kRaw) {
    SendRaw(now);
  } else {
    Send(std::string{peer_, espa::kEnq});
    Enter(State::kSelectSent, now + kEspaSelectAnswerMs);
  }
}

void EspaStation::SendNext(PanelMs now) {
  // selected_ is false after raw bytes sent straight on a poll, so that turn ends with EOT once
  // the answer window closes.
  if (queue_.empty() || !selected_) {
    EndTransfer(now);
  } else if (queue_.front().kind == PanelItemKind::kRaw) {
    SendRaw(now);
  } else {
    SendBlock(now);
  }
}

void EspaStation::SendBlock(PanelMs now) {
  tries_ = 1;
  Send(queue_.front().bytes);
  Enter(State::kBlockSent, now + kEspaBlockAnswerMs);
}

void EspaStation::SendRaw(PanelMs now) {
  Send(queue_.front().bytes);
  // A raw item is done once written, so the head moves on now and kRawSent only times the answer
  // window.
  Conclude(true, "SENT " + std::to_string(queue_.front().number), now);
  Enter(State::kRawSent, now + kEspaRawAnswerMs);
}

void EspaStation::Retry(const char* reason, PanelMs now) {
  // With kEspaTries = 3, a block goes out at most three times: tries_ is 1 in SendBlock, then 2
  // and 3 here. A third NAK or silence fails it and ends the transfer.
  if (tries_ < kEspaTries) {
    ++tries_;
    Send(queue_.front().bytes);
    Enter(State::kBlockSent, now + kEspaBlockAnswerMs);
    return;
  }
  Conclude(false, "FAILED " + std::to_string(queue_.front().number) + " " + reason, now);
  EndTransfer(now);
}

void EspaStation::EndTransfer(PanelMs now) {
  selected_ = false;
  Send(std::string(1, espa::kEot));
  Enter(State::kIdle, now + kEspaPollIntervalMs);
}

void EspaStation::Enter(State state, PanelMs deadline) {
  state_ = state;
  deadline_ = deadline;
}

void EspaStation::Conclude(bool done, const std::string& what, PanelMs now) {
  Outcome(what, done);
  queue_.pop_front();
  headSince_ = now;
}

void EspaStation::FailAll(const std::string& reason) {
  for (const PanelItem& item : queue_) {
    Outcome("FAILED " + std::to_string(item.number) + " " + reason, false);
  }
  queue_.clear();
  // No EOT is sent. Keeping the deadline lets a master poll when it falls due.
  Enter(State::kIdle, deadline_);
}

void EspaStation::Tick(PanelMs now) {
  // A block being sent is exempt, since its retries already bound it to 3 × 5000 ms. In any other
  // state, an item that came to the head at 1000 fails as "no turn" at 31000.
  const bool turnOver =
      !queue_.empty() && state_ != State::kBlockSent && now >= headSince_ + kEspaTurnMs;
  if (turnOver) {
    Conclude(false, "FAILED " + std::to_string(queue_.front().number) + " no turn", now);
    if (state_ == State::kSelectSent) EndTransfer(now);
  }
  if (HasTimer() && now >= deadline_) OnTimer(now);
}

void EspaStation::OnTimer(PanelMs now) {
  switch (state_) {
    case State::kIdle:  // a master's next poll
      Send(std::string{espa::kEot, peer_, espa::kEnq});
      Enter(State::kPollSent, now + kEspaPollAnswerMs);
      break;
    case State::kPollSent:
      // This is noted once per silence, because only a received byte clears peerSilent_. A
      // deadline of now makes the next Tick poll again.
      if (!peerSilent_) Note(std::string("LINE no answer from station ") + peer_);
      peerSilent_ = true;
      Enter(State::kIdle, now);
      break;
    case State::kSelectSent:
      Note("LINE no answer to the selection");
      EndTransfer(now);
      break;
    case State::kBlockSent:
      Note("LINE no answer to call " + std::to_string(queue_.front().number));
      Retry("no answer", now);
      break;
    case State::kRawSent:
      SendNext(now);
      break;
    case State::kReceiving:
      // A quiet line drops any partial block; only a master takes the line back with EOT.
      reader_ = EspaBlockReader();
      if (Master()) {
        Send(std::string(1, espa::kEot));
        Note("LINE line taken back");
      }
      Enter(State::kIdle, now);
      break;
  }
}

std::optional<PanelMs> EspaStation::NextTick() const {
  std::optional<PanelMs> next;
  // The earlier of the state deadline and the head's turn limit; nothing for an idle slave with an
  // empty queue.
  if (HasTimer()) next = deadline_;
  if (!queue_.empty() && state_ != State::kBlockSent) {
    const PanelMs turn = headSince_ + kEspaTurnMs;
    next = next ? std::min(*next, turn) : turn;
  }
  return next;
}

bool EspaStation::Settled() const {
  return queue_.empty() && state_ != State::kSelectSent && state_ != State::kBlockSent;
}

void EspaStation::Finish(PanelMs /*now*/) {
  finished_ = true;
}

}  // namespace kestrani::panel
