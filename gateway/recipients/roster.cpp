// Who a request's names page at the moment of its acceptance (roster.h).
#include "gateway/recipients/roster.h"

#include <algorithm>

#include "gateway/recipients/roster_names.h"
#include "gateway/recipients/roster_walk.h"

namespace kestrani {

namespace {

Resolution Failed(const std::string& name, bool unknown) {
  Resolution resolution;
  resolution.failedName = name;
  resolution.unknown = unknown;
  resolution.noOneOnDuty = !unknown;
  return resolution;
}

// The config's spelling of a pager's or a group's name; empty when it is neither.
std::string ConfigName(const RosterNames& names, const std::string& name) {
  if (const PagerEntry* pager = names.Pager(name)) return pager->name;
  if (const GroupEntry* group = names.Group(name)) return group->name;
  return {};
}

}  // namespace

Resolution ResolveRecipients(const GatewayConfig& config,
                             const std::vector<WantedRecipient>& wanted, UnixMs nowMs) {
  const RosterNames names(config);
  RosterWalk walk(names, config.timezone, nowMs);
  for (const WantedRecipient& one : wanted) {
    std::string recipient;
    if (!one.name.empty()) {
      recipient = ConfigName(names, one.name);
      if (recipient.empty()) return Failed(one.name, true);
    }
    if (!walk.Add({recipient, one.address}, recipient)) {
      return Failed(walk.failedName(), walk.unknown());
    }
  }
  Resolution resolution;
  resolution.addresses.reserve(walk.reached().size());
  for (const ReachedAddress& reached : walk.reached()) {
    resolution.addresses.push_back({reached.address, reached.recipient});
  }
  return resolution;
}

bool IsKnownRecipient(const GatewayConfig& config, std::string_view name) {
  const std::string lower = LowerAscii(name);
  const auto named = [&](const auto& entry) { return LowerAscii(entry.name) == lower; };
  return std::any_of(config.pagers.begin(), config.pagers.end(), named) ||
         std::any_of(config.groups.begin(), config.groups.end(), named);
}

}  // namespace kestrani
