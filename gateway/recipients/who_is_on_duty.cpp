// kestranid check --who: each group with whom it pages at a moment (roster.h).
#include <string>
#include <vector>

#include "gateway/recipients/roster.h"
#include "gateway/recipients/roster_names.h"
#include "gateway/recipients/roster_walk.h"
#include "gateway/recipients/shift_week.h"

namespace kestrani {

namespace {

// "[shift Mon-Fri 08:00-18:00]", "[members]", "[fallback: no shift now]".
std::string BasisText(const GroupDuty& duty) {
  switch (duty.basis) {
    case DutyBasis::kMembers:
      return "[members]";
    case DutyBasis::kShift:
      return "[shift " + ShiftText(*duty.shift) + "]";
    case DutyBasis::kFallback:
      return "[fallback: no shift now]";
    case DutyBasis::kNoOne:
      break;
  }
  return "[no shift now, no fallback]";
}

// "ward3-nurse (1234567), 1234568": each address, after the pager's name it was reached by.
std::string ReachedText(const std::vector<ReachedAddress>& reached) {
  std::string text;
  for (const ReachedAddress& one : reached) {
    if (!text.empty()) text += ", ";
    text += one.pager.empty() ? std::to_string(one.address)
                              : one.pager + " (" + std::to_string(one.address) + ")";
  }
  return text;
}

std::string GroupLine(const RosterNames& names, const GatewayConfig& config,
                      const GroupEntry& group, UnixMs nowMs) {
  RosterWalk walk(names, config.timezone, nowMs);
  const GroupDuty duty = DutyOf(group, walk.Moment());
  if (duty.members == nullptr) return group.name + ": no one " + BasisText(duty);
  bool everyone = true;
  for (const MemberEntry& member : *duty.members) {
    if (!walk.Add(member, group.name)) {
      everyone = false;
      break;
    }
  }
  if (everyone) return group.name + ": " + ReachedText(walk.reached()) + " " + BasisText(duty);
  const std::string why = walk.unknown() ? " is no pager or group" : " has no one on duty";
  return group.name + ": no one " + BasisText(duty) + ": " + walk.failedName() + why;
}

}  // namespace

std::vector<std::string> WhoIsOnDuty(const GatewayConfig& config, UnixMs nowMs) {
  const RosterNames names(config);
  std::vector<std::string> lines;
  lines.reserve(config.groups.size());
  for (const GroupEntry& group : config.groups) {
    lines.push_back(GroupLine(names, config, group, nowMs));
  }
  return lines;
}

}  // namespace kestrani
