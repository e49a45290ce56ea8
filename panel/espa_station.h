// The panel's ESPA 4.4.4 station, master (control station) or slave, as pure logic.
//
// Items are blocks or raw bytes (espa_call_line.h), sent one after the other. The line procedure:
//   master  polls the peer (EOT peer ENQ) every kEspaPollIntervalMs while idle. The peer answers
//           EOT (nothing) or selects us (station ENQ, answered ACK) or sends a block at once; we
//           ACK good blocks, NAK a bad BCC, until its EOT. With the line ours and the last thing
//           sent no EOT (right after the peer's EOT), we select the peer (peer ENQ) to send.
//   slave   answers a poll (EOT station ENQ) with EOT when it has nothing, else selects the peer.
//           A selection of us (station ENQ not right after EOT) is ACKed and its blocks taken.
// Once the peer ACKs our selection we send block after block, each answered ACK (done) or NAK,
// and sent again on NAK or after kEspaBlockAnswerMs of silence, kEspaTries times in all; then
// EOT. Raw bytes go out when we hold the line (after a poll as slave, in place of a block as
// sender) and are done once written; what answers them in the next kEspaRawAnswerMs is noted.
// A master takes the line back with EOT after kEspaQuietLineMs without valid traffic. An item
// that has not had its turn kEspaTurnMs after it came to the head of the queue fails.
// Events: ACK N, NAK N, SENT N (raw), FAILED N REASON, STATUS ADDRESS call=C system=S for a
// header-2 block, BLOCK and LINE lines for other news.
#pragma once

#include <deque>

#include "panel/espa_block.h"
#include "panel/panel_engine.h"

namespace kestrani::panel {

enum class EspaRole { kMaster, kSlave };

inline constexpr PanelMs kEspaPollIntervalMs = 500;
inline constexpr PanelMs kEspaPollAnswerMs = 2000;
inline constexpr PanelMs kEspaSelectAnswerMs = 2000;
inline constexpr PanelMs kEspaBlockAnswerMs = 5000;
inline constexpr PanelMs kEspaRawAnswerMs = 1000;
inline constexpr PanelMs kEspaQuietLineMs = 10000;
inline constexpr PanelMs kEspaTurnMs = 30000;
inline constexpr int kEspaTries = 3;

class EspaStation : public PanelEngine {
 public:
  EspaStation(EspaRole role, char station, char peer, PanelMs now);

  void Add(PanelItem item, PanelMs now) override;
  void Receive(std::string_view bytes, PanelMs now) override;
  void Tick(PanelMs now) override;
  std::optional<PanelMs> NextTick() const override;
  bool Settled() const override;
  void Finish(PanelMs now) override;
  bool Finished() const override { return finished_; }
  void LineLost() override { FailAll("line lost"); }
  void Stopped() override { FailAll("stopped"); }

 private:
  enum class State { kIdle, kPollSent, kSelectSent, kBlockSent, kRawSent, kReceiving };

  void OnByte(char byte, PanelMs now);
  void OnBlock(const EspaReceivedBlock& block, PanelMs now);
  void OnEot(PanelMs now);
  void OnEnq(PanelMs now);
  void OnAnswer(bool ack, PanelMs now);
  void OnTimer(PanelMs now);
  void LineIsOurs(PanelMs now);
  void SendNext(PanelMs now);
  void SendBlock(PanelMs now);
  void SendRaw(PanelMs now);
  void Retry(const char* reason, PanelMs now);
  void EndTransfer(PanelMs now);
  void Enter(State state, PanelMs deadline);
  void Conclude(bool done, const std::string& what, PanelMs now);
  void FailAll(const std::string& reason);
  bool Master() const { return role_ == EspaRole::kMaster; }
  bool HasTimer() const { return Master() || state_ != State::kIdle; }

  EspaRole role_;
  char station_;
  char peer_;
  State state_ = State::kIdle;
  PanelMs deadline_;
  std::deque<PanelItem> queue_;
  PanelMs headSince_ = 0;
  int tries_ = 0;
  bool selected_ = false;  // the peer ACKed our selection: we may send block after block
  bool peerSilent_ = false;
  bool finished_ = false;
  char before_ = 0;  // the byte before the last, outside blocks
  char last_ = 0;    // the last byte received, outside blocks
  EspaBlockReader reader_;
};

// The line for a header-2 status block: STATUS ADDRESS call=C system=S, '-' for what is absent.
std::string EspaStatusLine(const EspaReceivedBlock& block);

}  // namespace kestrani::panel
