// What makes a config's recipients unusable (roster.h): the zone, the names, the members, the
// groups that contain themselves and the shifts that disagree.
#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "gateway/common/printable_text.h"
#include "gateway/recipients/local_time.h"
#include "gateway/recipients/roster.h"
#include "gateway/recipients/roster_names.h"
#include "gateway/recipients/shift_week.h"

namespace kestrani {

namespace {

// "groups.oncall (line 12)": the table of an entry, as the check names it.
std::string Where(const char* kind, const std::string& name, std::int32_t line) {
  std::string where = std::string(kind) + "." + PrintableAscii(name);
  if (line > 0) where += " (line " + std::to_string(line) + ")";
  return where;
}

// Every member list of a group: its members, each shift's, its fallback.
std::vector<const std::vector<MemberEntry>*> MemberLists(const GroupEntry& group) {
  std::vector<const std::vector<MemberEntry>*> lists{&group.members};
  for (const ShiftEntry& shift : group.shifts) lists.push_back(&shift.members);
  lists.push_back(&group.fallback);
  return lists;
}

void CheckZone(const GatewayConfig& config, std::vector<std::string>& problems) {
  bool anyShift = false;
  for (const GroupEntry& group : config.groups) anyShift = anyShift || !group.shifts.empty();
  // The system's own zone matters only to shifts; a zone named must be one the system has.
  if (config.timezone.empty() && !anyShift) return;
  const std::string problem = ZoneProblem(config.timezone);
  if (!problem.empty()) problems.push_back("timezone: " + problem);
}

// Pagers and groups are one set of names, matched without regard to case.
void CheckNames(const GatewayConfig& config, std::vector<std::string>& problems) {
  std::unordered_map<std::string, std::string> first;  // by LowerAscii: where it was named
  const auto add = [&](const char* kind, const std::string& name, std::int32_t line) {
    const std::string where = Where(kind, name, line);
    const auto [found, isNew] = first.emplace(LowerAscii(name), where);
    if (!isNew) {
      problems.push_back(where + ": the name of " + found->second +
                         " (names of pagers and groups are one set, whatever their case)");
    }
  };
  for (const PagerEntry& pager : config.pagers) add("pagers", pager.name, pager.line);
  for (const GroupEntry& group : config.groups) add("groups", group.name, group.line);
}

void CheckMemberList(const RosterNames& names, const std::vector<MemberEntry>& members,
                     const std::string& where, std::vector<std::string>& problems) {
  for (const MemberEntry& member : members) {
    if (member.name.empty() || names.Pager(member.name) || names.Group(member.name)) continue;
    problems.push_back(where + ": \"" + PrintableAscii(member.name) + "\" is no pager or group");
  }
}

void CheckMembers(const GatewayConfig& config, const RosterNames& names,
                  std::vector<std::string>& problems) {
  for (const GroupEntry& group : config.groups) {
    const std::string where = Where("groups", group.name, group.line);
    for (const auto* list : MemberLists(group)) CheckMemberList(names, *list, where, problems);
  }
  for (const ReceiverEntry& receiver : config.receivers) {
    CheckMemberList(names, receiver.to, "receivers." + PrintableAscii(receiver.name) + ".to",
                    problems);
  }
  const auto checkMapping = [&](const char* protocol, const std::string& input,
                                const std::vector<CallMapping>& mapping) {
    for (const CallMapping& entry : mapping) {
      CheckMemberList(names, {entry.to},
                      std::string(protocol) + " " + PrintableAscii(input) + ".mapping." +
                          PrintableAscii(entry.callNumber),
                      problems);
    }
  };
  for (const EspaInputEntry& input : config.espaInputs) {
    checkMapping("espa", input.name, input.mapping);
  }
  for (const TapInputEntry& input : config.tapInputs)
    checkMapping("tap", input.name, input.mapping);
}

// The groups each group names in any of its lists, as indices of config.groups.
std::vector<std::vector<std::size_t>> GroupEdges(const GatewayConfig& config,
                                                 const RosterNames& names) {
  std::vector<std::vector<std::size_t>> edges(config.groups.size());
  for (std::size_t i = 0; i < config.groups.size(); ++i) {
    for (const auto* list : MemberLists(config.groups[i])) {
      for (const MemberEntry& member : *list) {
        const GroupEntry* inner = member.name.empty() ? nullptr : names.Group(member.name);
        if (inner != nullptr) {
          edges[i].push_back(static_cast<std::size_t>(inner - config.groups.data()));
        }
      }
    }
  }
  return edges;
}

// "a > b > a"
std::string CycleText(const GatewayConfig& config, const std::vector<std::size_t>& path,
                      std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < path.size(); ++i) {
    text += PrintableAscii(config.groups[path[i]].name) + " > ";
  }
  return text + PrintableAscii(config.groups[path[from]].name);
}

// A group that contains itself, directly or through others: each cycle once, found depth first
// with a stack of its own (as deep as groups are nested, whatever the config).
void CheckCycles(const GatewayConfig& config, const RosterNames& names,
                 std::vector<std::string>& problems) {
  const std::vector<std::vector<std::size_t>> edges = GroupEdges(config, names);
  enum class Mark { kNew, kOnPath, kDone };
  std::vector<Mark> marks(edges.size(), Mark::kNew);
  for (std::size_t start = 0; start < edges.size(); ++start) {
    if (marks[start] != Mark::kNew) continue;
    std::vector<std::size_t> path{start};
    std::vector<std::size_t> next{0};
    marks[start] = Mark::kOnPath;
    while (!path.empty()) {
      const std::size_t group = path.back();
      if (next.back() == edges[group].size()) {
        marks[group] = Mark::kDone;
        path.pop_back();
        next.pop_back();
        continue;
      }
      const std::size_t inner = edges[group][next.back()++];
      if (marks[inner] == Mark::kOnPath) {
        std::size_t from = 0;
        while (path[from] != inner) ++from;
        const GroupEntry& entry = config.groups[inner];
        problems.push_back(Where("groups", entry.name, entry.line) + ": contains itself (" +
                           CycleText(config, path, from) + ")");
      } else if (marks[inner] == Mark::kNew) {
        marks[inner] = Mark::kOnPath;
        path.push_back(inner);
        next.push_back(0);
      }
    }
  }
}

// The members of a shift as a set: names without regard to case, addresses as numbers.
std::set<std::string> MemberSet(const std::vector<MemberEntry>& members) {
  std::set<std::string> set;
  for (const MemberEntry& member : members) {
    set.insert(member.name.empty() ? "#" + std::to_string(member.address)
                                   : LowerAscii(member.name));
  }
  return set;
}

// Two shifts of one group that cover a common moment with different members: which would page
// at that moment depends on their order alone.
void CheckShifts(const GatewayConfig& config, std::vector<std::string>& problems) {
  for (const GroupEntry& group : config.groups) {
    std::vector<WeekMinutes> minutes;
    std::vector<std::set<std::string>> members;
    for (const ShiftEntry& shift : group.shifts) {
      minutes.push_back(ShiftMinutes(shift));
      members.push_back(MemberSet(shift.members));
    }
    for (std::size_t i = 0; i < minutes.size(); ++i) {
      for (std::size_t j = i + 1; j < minutes.size(); ++j) {
        if (members[i] == members[j]) continue;
        const WeekMinutes common = minutes[i] & minutes[j];
        if (common.none()) continue;
        std::size_t minute = 0;
        while (!common[minute]) ++minute;
        const WeekMoment at = MomentOfWeekMinute(minute);
        problems.push_back(Where("groups", group.name, group.line) + ": the shifts " +
                           ShiftText(group.shifts[i]) + " and " + ShiftText(group.shifts[j]) +
                           " both cover " + WeekdayName(at.weekday) + " " + MinuteText(at.minute) +
                           " with different members");
      }
    }
  }
}

}  // namespace

std::vector<std::string> RosterProblems(const GatewayConfig& config) {
  std::vector<std::string> problems;
  const RosterNames names(config);
  CheckZone(config, problems);
  CheckNames(config, problems);
  CheckMembers(config, names, problems);
  CheckCycles(config, names, problems);
  CheckShifts(config, problems);
  return problems;
}

}  // namespace kestrani
