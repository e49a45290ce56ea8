#include "gateway/equipment/equipment_inputs.h"

#include <utility>

namespace kestrani {

namespace {

constexpr std::size_t kMostTapConnections = 16;
// A sender beyond the limit is told the terminal hangs up.
constexpr char kTapRefusal[] = "\x1b\x04\r";

}  // namespace

EquipmentInputs::EquipmentInputs(boost::asio::io_context& loop, EquipmentParts parts,
                                 const GatewayConfig& config)
    : loop_(loop), parts_(std::move(parts)) {
  for (const EspaInputEntry& input : config.espaInputs) {
    parts_.metrics.Inputs().Add(input.name, "espa");
    espa_.push_back(std::make_shared<EspaInput>(loop_, parts_, input));
  }
  for (const TapInputEntry& input : config.tapInputs) {
    parts_.metrics.Inputs().Add(input.name, "tap");
    if (!input.listen) {
      tapLines_.push_back(std::make_shared<TapLine>(loop_, parts_, input));
      continue;
    }
    auto listener = std::make_unique<TapListener>();
    listener->input = input;
    listener->parts = std::make_unique<TapConnection::Parts>(
        TapConnection::Parts{loop_, parts_, listener->input});
    listener->listener = std::make_unique<ConnectionListener>(
        loop_, kMostTapConnections, ConnectionListener::Refusal{"TAP", kTapRefusal, {}},
        parts_.log);
    tapListeners_.push_back(std::move(listener));
  }
}

EquipmentInputs::~EquipmentInputs() {
  Stop();
}

bool EquipmentInputs::Start(std::string& reason) {
  for (const auto& tap : tapListeners_) {
    if (!tap->listener->Listen(*tap->input.listen, " (input " + tap->input.name + ")",
                               MakerOf<TapConnection>(*tap->parts), reason)) {
      return false;
    }
    parts_.metrics.Inputs().LinkUp(tap->input.name, true, parts_.log);
  }
  for (const auto& espa : espa_) espa->Start();
  for (const auto& tap : tapLines_) tap->Start();
  return true;
}

void EquipmentInputs::Stop() {
  for (const auto& espa : espa_) espa->Stop();
  for (const auto& tap : tapLines_) tap->Stop();
  for (const auto& tap : tapListeners_) tap->listener->Stop();
}

std::vector<std::uint16_t> EquipmentInputs::TapPorts() const {
  std::vector<std::uint16_t> ports;
  for (const auto& tap : tapListeners_) {
    for (const std::uint16_t port : tap->listener->Ports()) ports.push_back(port);
  }
  return ports;
}

}  // namespace kestrani
