// One TAP session of an input (tap_session.h) on the event loop, whatever carries its bytes: the
// owner hands it what it reads (OnBytes) and sends what the session answers (the Send given at
// construction, with whether to hang up after). The driver keeps the session's timer, hands a
// transaction's request to the intake and gives the session its commit's answer, counts what it
// takes and refuses in the input's metrics and logs each transaction (the pages' ids, never the
// text). Kept in a shared_ptr (the intake's answer holds it); Stop ends its timer and its answers.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/equipment/equipment_parts.h"
#include "gateway/tap/tap_session.h"

namespace kestrani {

class TapDriver : public std::enable_shared_from_this<TapDriver> {
 public:
  using Send = std::function<void(std::string bytes, bool hangUp)>;

  // who: "tap alarm-system" or "tap exchange connection 4", for the log.
  TapDriver(boost::asio::io_context& loop, const EquipmentParts& parts, const TapInputEntry& input,
            std::string who, Send send);

  void OnBytes(std::string_view bytes, UnixMs nowMs);
  void Stop();
  bool Ended() const { return session_.Ended(); }

 private:
  void Take(TapStep step);
  void Submit(PageRequest request);
  void OnStored(const std::optional<std::vector<std::int64_t>>& ids, const std::string& reason);
  void ArmTimer();

  boost::asio::io_context& loop_;
  EquipmentParts parts_;
  std::string name_;
  std::string who_;
  Send send_;
  TapSession session_;
  boost::asio::steady_timer timer_;
  bool stopped_ = false;
};

// The policy of an input's sessions: its password (as the config hashes it), its mapping, and
// the config's names as they are at each call.
TapPolicy TapPolicyOf(const TapInputEntry& input, const LiveConfig& config);

}  // namespace kestrani
