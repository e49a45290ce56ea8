// The panel's TAP 1.8 sender, as pure logic.
//
// Logon: CR every kTapWakeUpMs (kTapWakeUps in all) until the terminal prompts ID=; then
// ESC PG1 password CR, answered by code lines and ACK CR (LOGON ok; NAK CR: sent again,
// kTapTries times in all; ESC EOT CR: LOGON refused), then the go-ahead ESC [p CR. Each page then
// goes as its blocks (tap_block.h), each answered within kTapBlockAnswerMs by code lines and ACK
// CR (the next block; ACK N after the last), NAK CR (NAK N, the block again, kTapTries times in
// all), RS CR (REFUSED N and the number of the code line before it, or '-') or ESC EOT CR (the
// terminal hangs up: every item left fails). badChecksumBlock K > 0: the K-th block sent goes
// out once with a wrong checksum. Raw bytes go out when the sender is between pages and are done
// once written (SENT N). Finish: EOT CR, and the session is over at the terminal's ESC EOT CR or
// after kTapGoodbyeMs. Events: the outcomes above, FAILED N REASON, LOGON ok / refused, CODE for
// the terminal's message lines, LINE for other news. Incoming lines are held to
// kTapLongestLine bytes, whatever comes.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "panel/panel_engine.h"

namespace kestrani::panel {

inline constexpr PanelMs kTapWakeUpMs = 2000;
inline constexpr int kTapWakeUps = 3;
inline constexpr PanelMs kTapBlockAnswerMs = 10000;
inline constexpr PanelMs kTapGoodbyeMs = 8000;
inline constexpr int kTapTries = 3;
inline constexpr std::size_t kTapLongestLine = 256;

struct TapSettings {
  std::string password;
  std::size_t blockBytes = 230;
  int badChecksumBlock = 0;  // 0: none
};

class TapSender : public PanelEngine {
 public:
  TapSender(TapSettings settings, PanelMs now);

  void Add(PanelItem item, PanelMs now) override;
  void Receive(std::string_view bytes, PanelMs now) override;
  void Tick(PanelMs now) override;
  std::optional<PanelMs> NextTick() const override;
  bool Settled() const override;
  void Finish(PanelMs now) override;
  bool Finished() const override { return state_ == State::kClosed; }
  void LineLost() override { Close("hang-up"); }
  void Stopped() override { Close("stopped"); }

 private:
  enum class State { kWakeUp, kLogon, kGoAhead, kReady, kBlockSent, kClosing, kClosed };

  void OnLine(const std::string& line, PanelMs now);
  void OnLogonLine(const std::string& line, PanelMs now);
  void OnBlockAnswer(const std::string& line, PanelMs now);
  void OnTimer(PanelMs now);
  void SendLogon(PanelMs now);
  void StartNext(PanelMs now);
  void SendBlock(bool corrupt, PanelMs now);
  void EndItem(bool done, const std::string& what, PanelMs now);
  void NoteCode(const std::string& line);
  void Close(const std::string& reason);
  void Enter(State state, PanelMs deadline);
  std::string Number() const { return std::to_string(queue_.front().number); }

  TapSettings settings_;
  State state_ = State::kWakeUp;
  PanelMs deadline_;
  int wakeUps_ = 0;
  int tries_ = 0;
  std::deque<PanelItem> queue_;
  std::vector<std::string> blocks_;  // of the page under way
  std::size_t block_ = 0;            // the one sent last
  int blocksSent_ = 0;
  std::string lastCode_;
  std::string line_;
  std::string closedReason_;
};

}  // namespace kestrani::panel
