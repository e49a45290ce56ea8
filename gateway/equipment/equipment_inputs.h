// Every input of the site's equipment the config names, on the gateway's loop: each ESPA line
// ([[espa]]), each TAP line and each TAP listener ([[tap]]), named in the inputs' metrics. Start
// opens the listeners (false and the reason when an address cannot be had: the gateway does not
// start without an input it was told to have) and the lines (a line that cannot be opened yet is
// tried again every second, and the gateway runs meanwhile). Stop closes them all. The inputs are
// the config's at start; a reload changes the names they resolve, not the inputs.
#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "gateway/config/config.h"
#include "gateway/equipment/equipment_parts.h"
#include "gateway/equipment/espa_input.h"
#include "gateway/equipment/tap_connection.h"
#include "gateway/equipment/tap_line.h"
#include "gateway/listener/connection_listener.h"

namespace kestrani {

class EquipmentInputs {
 public:
  EquipmentInputs(boost::asio::io_context& loop, EquipmentParts parts, const GatewayConfig& config);
  ~EquipmentInputs();
  EquipmentInputs(const EquipmentInputs&) = delete;
  EquipmentInputs& operator=(const EquipmentInputs&) = delete;

  bool Start(std::string& reason);
  void Stop();
  // The ports of the TAP listeners, in the order of the config (port 0 asks for a free one).
  std::vector<std::uint16_t> TapPorts() const;

 private:
  struct TapListener {
    TapInputEntry input;
    std::unique_ptr<TapConnection::Parts> parts;
    std::unique_ptr<ConnectionListener> listener;
  };

  boost::asio::io_context& loop_;
  EquipmentParts parts_;
  std::vector<std::shared_ptr<EspaInput>> espa_;
  std::vector<std::shared_ptr<TapLine>> tapLines_;
  std::vector<std::unique_ptr<TapListener>> tapListeners_;
};

}  // namespace kestrani
