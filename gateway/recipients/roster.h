// Who a name pages: the config's pagers by name, its groups with their members, shifts and
// fallback, resolved at a moment in the site's time zone. Pure logic over a GatewayConfig, with
// the system's zone data for the local time (date/tz.h); no other I/O.
//
// A name is matched without regard to case. A group's members are pagers, other groups and bare
// addresses; a group with shifts pages the members of the shift that covers the moment (local
// weekday and time: a shift that ends on the next day covers the early hours of the day after
// each of its days), and its fallback when none does. Each address is paged once however many
// ways a request reaches it; it keeps the first recipient it was reached by. Groups within groups
// are walked once each, so a group that contains itself (which RosterProblems refuses) still
// ends. A zone the system does not know (RosterProblems again) is taken as UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/config/config.h"

namespace kestrani {

// One address to page, with the recipient it was asked for: the name the request gave (the
// pager's or the group's, as the config spells it), or empty when it gave the address itself.
struct ResolvedRecipient {
  std::int32_t address = 0;
  std::string recipient;
};

// The wanted names (a name empty: the address as it is), as addresses at nowMs, in the order
// first reached. The name at fault when one is unknown (unknown set: the name as the request
// gave it) or is a group with no one on duty and no fallback (noOneOnDuty set: the innermost
// group, the one whose shifts leave the moment uncovered, which may be one within the group
// asked for); then no addresses.
struct Resolution {
  std::vector<ResolvedRecipient> addresses;
  std::string failedName;
  bool unknown = false;
  bool noOneOnDuty = false;
};

struct WantedRecipient {
  std::int32_t address = 0;
  std::string name;  // empty: the address
};

Resolution ResolveRecipients(const GatewayConfig& config,
                             const std::vector<WantedRecipient>& wanted, UnixMs nowMs);

// True when name is a pager's or a group's of the config.
bool IsKnownRecipient(const GatewayConfig& config, std::string_view name);

// What makes the recipients of a config unusable, one reason each (a group that contains
// itself, a member that is no pager or group, overlapping shifts of one group that disagree, a
// zone the system does not have, a name both a pager's and a group's); empty when none.
std::vector<std::string> RosterProblems(const GatewayConfig& config);

// For `kestranid check --who`: each group with who it pages at nowMs, one line each, in the
// order of the file: "GROUP: NAME (ADDRESS), ... [WHY]", a bare address without a name, WHY
// "members", "shift Mon-Fri 08:00-18:00" or "fallback: no shift now"; "GROUP: no one [no shift
// now, no fallback]" when it has no one on duty (after "[...]: " the group within it that has
// none).
std::vector<std::string> WhoIsOnDuty(const GatewayConfig& config, UnixMs nowMs);

}  // namespace kestrani
