// The link procedure of ESPA 4.4.4 (ISO 1745 basic mode as ESPA uses it) as a pure state
// machine: bytes in, bytes out and events, no port and no clock of its own. The caller hands it
// what the line brought (OnBytes), the time as it passes (OnTick), the blocks it has to send
// (Send) and its word on each block received (Acknowledge, Refuse), and writes each step's bytes.
//
// Roles. As the control station (kMaster) the link polls the peer, EOT <peer> ENQ, every
// pollGapMs while the line is its own; the peer answers EOT (nothing to send), selects us with
// <our address> ENQ (we answer ACK) and sends its blocks, or sends a block at once without
// selecting: both are taken. The peer's EOT gives the line back; lineTimeoutMs without valid
// traffic and we send EOT and take it back. A block of our own (a status information) goes out
// when the line is ours: <peer> ENQ (a selection: no EOT right before it), the peer's ACK, the
// block. As the polled station (kSlave) the link answers a poll EOT <our address> ENQ with EOT,
// or with <peer> ENQ when it has a block to send, then sends it after the peer's ACK and ends
// with EOT; a selection <our address> ENQ not right after an EOT is answered ACK and the blocks
// that follow are taken, as is a block that comes unselected. Another station's poll or selection
// (a multi-drop line) leaves us silent until the next EOT.
//
// A block received is checked (espa_block.h): a bad BCC or an overlong block is answered NAK at
// once (the sender repeats it); a block that does not parse otherwise is NAK and reported; a good
// one is handed to the caller (kBlock) and the link answers nothing until the caller says
// Acknowledge (ACK: its pages are committed) or Refuse (NAK). A block of ours the peer answers
// NAK, or not at all within replyTimeoutMs, is sent again, up to blockAttempts times in all;
// then it is given up (kSendFailed) and the line handed back with EOT. With nakDigits a NAK
// carries the digit before it (1 transmission error, 2 busy, 3 invalid message).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/espa/espa_block.h"
#include "gateway/espa/espa_scanner.h"

namespace kestrani {

enum class EspaRole { kMaster, kSlave };

struct EspaLinkSettings {
  EspaRole role = EspaRole::kSlave;
  char ownAddress = '2';         // '1'..'9'; as the control station, '1' as a rule
  char peerAddress = '1';        // as the control station, '2' as a rule
  UnixMs pollGapMs = 500;        // between the end of one poll and the next
  UnixMs replyTimeoutMs = 2000;  // for the peer's answer to a poll, a selection or a block
  UnixMs lineTimeoutMs = 10000;  // without valid traffic: the control station takes the line back
  int blockAttempts = 3;
  bool nakDigits = false;
  std::size_t mostQueuedBlocks = 8;  // Send beyond this is refused
};

// The settings of a role with its usual addresses: us '2' and the peer '1' as the polled
// station, the other way round as the control station.
EspaLinkSettings EspaLinkDefaults(EspaRole role);

enum class EspaNakReason : char { kTransmission = '1', kBusy = '2', kInvalid = '3' };

struct EspaLinkEvent {
  enum class Kind {
    kBlock,          // a good block: answer it with Acknowledge or Refuse
    kBadBlock,       // a block that did not parse, answered NAK (error says why)
    kSent,           // a block of ours, answered ACK
    kSendFailed,     // a block of ours, given up
    kLineTakenBack,  // the control station took the line back after lineTimeoutMs
  };
  Kind kind = Kind::kBlock;
  std::optional<EspaBlock> block;                     // kBlock
  EspaBlockError error = EspaBlockError::kMalformed;  // kBadBlock
};

struct EspaLinkStep {
  std::string out;  // the bytes to write, in order
  std::vector<EspaLinkEvent> events;
};

class EspaLink {
 public:
  explicit EspaLink(EspaLinkSettings settings, UnixMs nowMs = 0);

  EspaLinkStep OnBytes(std::string_view bytes, UnixMs nowMs);
  EspaLinkStep OnTick(UnixMs nowMs);
  // Queues a block of ours; false when mostQueuedBlocks wait already.
  bool Send(const EspaBlock& block);
  // The caller's word on the block of the last kBlock event; nothing when none waits for it.
  EspaLinkStep Acknowledge(UnixMs nowMs);
  EspaLinkStep Refuse(EspaNakReason reason, UnixMs nowMs);

  bool AwaitingWord() const { return state_ == State::kAwaitingWord; }
  // When the peer last sent something the link could read (a control character or a block);
  // nothing before the first.
  std::optional<UnixMs> LastPeerTokenMs() const { return lastPeerTokenMs_; }

 private:
  enum class State {
    kIdle,          // master: the line is ours; slave: waiting to be polled or selected
    kPolled,        // master: a poll sent, waiting for the answer
    kReceiving,     // the peer holds the line and sends its blocks
    kAwaitingWord,  // a good block received, waiting for Acknowledge or Refuse
    kSelecting,     // our selection sent, waiting for ACK
    kSending,       // a block of ours sent, waiting for ACK or NAK
    kOther,         // slave: another station was polled or selected
  };

  void OnToken(const EspaToken& token, UnixMs nowMs, EspaLinkStep& step);
  void OnEnquiry(const EspaToken& token, UnixMs nowMs, EspaLinkStep& step);
  void OnBlock(const std::string& bytes, UnixMs nowMs, EspaLinkStep& step);
  void OnAnswer(bool ack, UnixMs nowMs, EspaLinkStep& step);
  void SendHead(UnixMs nowMs, EspaLinkStep& step);
  void Retry(UnixMs nowMs, EspaLinkStep& step);
  void EndTransfer(UnixMs nowMs, EspaLinkStep& step);
  void Nak(EspaNakReason reason, EspaLinkStep& step);
  void Write(std::string_view bytes, EspaLinkStep& step);
  void Poll(UnixMs nowMs, EspaLinkStep& step);
  void Select(UnixMs nowMs, EspaLinkStep& step);
  void StartReceiving(UnixMs nowMs);
  void Receivable(const EspaToken& token, UnixMs nowMs, EspaLinkStep& step);
  void Wait(State state, UnixMs nowMs);
  void ToIdle(UnixMs nowMs);
  bool IsMaster() const { return settings_.role == EspaRole::kMaster; }

  EspaLinkSettings settings_;
  EspaScanner scanner_;
  State state_ = State::kIdle;
  std::deque<std::string> outbox_;  // blocks of ours, as bytes
  int attempts_ = 0;                // of the head of outbox_
  UnixMs deadlineMs_ = 0;           // of the state's wait
  UnixMs lastTrafficMs_ = 0;        // valid traffic last seen
  UnixMs nextPollMs_ = 0;           // master
  std::optional<UnixMs> lastPeerTokenMs_;
  bool lastSentEot_ = false;  // our last byte was EOT: "<peer> ENQ" now would be a poll
};

}  // namespace kestrani
