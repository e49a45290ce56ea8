// The protocol side of the panel, as pure logic: items in, line bytes in and out, events out,
// time passed in (milliseconds of a steady clock). The ESPA station and the TAP sender are its
// two kinds; the transport (panel_run.h) feeds them and carries out what they give.
//
// Each item ends in exactly one event with an outcome (done or failed); events without an
// outcome are news of the line. Settled() is true once nothing is queued or under way, Finish()
// begins the end of the session and Finished() tells it is over. LineLost() and Stopped() fail
// every item left, with that reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/panel_item.h"

namespace kestrani::panel {

using PanelMs = std::int64_t;

enum class PanelOutcome { kNone, kDone, kFailed };

struct PanelEvent {
  std::string line;  // as printed on standard output
  PanelOutcome outcome = PanelOutcome::kNone;
};

class PanelEngine {
 public:
  virtual ~PanelEngine() = default;

  virtual void Add(PanelItem item, PanelMs now) = 0;
  virtual void Receive(std::string_view bytes, PanelMs now) = 0;
  virtual void Tick(PanelMs now) = 0;
  // When Tick is next due; nothing when only bytes or items can move the engine.
  virtual std::optional<PanelMs> NextTick() const = 0;
  virtual bool Settled() const = 0;
  virtual void Finish(PanelMs now) = 0;
  virtual bool Finished() const = 0;
  virtual void LineLost() = 0;
  virtual void Stopped() = 0;

  std::string TakeBytes() { return std::exchange(bytes_, {}); }
  std::vector<PanelEvent> TakeEvents() { return std::exchange(events_, {}); }

 protected:
  void Send(std::string_view bytes) { bytes_ += bytes; }
  void Note(std::string line) { events_.push_back({std::move(line), PanelOutcome::kNone}); }
  void Outcome(std::string line, bool done) {
    events_.push_back({std::move(line), done ? PanelOutcome::kDone : PanelOutcome::kFailed});
  }

 private:
  std::string bytes_;
  std::vector<PanelEvent> events_;
};

}  // namespace kestrani::panel
