#include "gateway/recipients/roster.h"

namespace kestrani {

// TODO(recipients): names, groups and shifts. Until then only addresses are paged.
Resolution ResolveRecipients(const GatewayConfig& /*config*/,
                             const std::vector<WantedRecipient>& wanted, UnixMs /*nowMs*/) {
  Resolution resolution;
  for (const WantedRecipient& one : wanted) {
    if (!one.name.empty()) {
      resolution.addresses.clear();
      resolution.failedName = one.name;
      resolution.unknown = true;
      return resolution;
    }
    resolution.addresses.push_back({one.address, {}});
  }
  return resolution;
}

bool IsKnownRecipient(const GatewayConfig& /*config*/, std::string_view /*name*/) {
  return false;
}

std::vector<std::string> RosterProblems(const GatewayConfig& /*config*/) {
  return {};
}

std::vector<std::string> WhoIsOnDuty(const GatewayConfig& /*config*/, UnixMs /*nowMs*/) {
  return {};
}

}  // namespace kestrani
