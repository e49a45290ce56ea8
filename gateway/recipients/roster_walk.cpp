#include "gateway/recipients/roster_walk.h"

#include "gateway/recipients/shift_week.h"

namespace kestrani {

GroupDuty DutyOf(const GroupEntry& group, WeekMoment at) {
  GroupDuty duty;
  if (group.shifts.empty()) {
    duty.members = &group.members;
    return duty;
  }
  for (const ShiftEntry& shift : group.shifts) {
    if (!ShiftCovers(shift, at)) continue;
    duty.basis = DutyBasis::kShift;
    duty.members = &shift.members;
    duty.shift = &shift;
    return duty;
  }
  if (group.fallback.empty()) {
    duty.basis = DutyBasis::kNoOne;
    return duty;
  }
  duty.basis = DutyBasis::kFallback;
  duty.members = &group.fallback;
  return duty;
}

RosterWalk::RosterWalk(const RosterNames& names, const std::string& zone, UnixMs nowMs)
    : names_(names), zone_(zone), nowMs_(nowMs) {}

WeekMoment RosterWalk::Moment() {
  if (!moment_) moment_ = WeekMomentAt(zone_, nowMs_);
  return *moment_;
}

// Depth first, with a stack of its own: as deep as groups are nested, never deeper than the
// number of groups, whatever the config.
bool RosterWalk::Add(const MemberEntry& member, const std::string& recipient) {
  std::vector<Frame> stack;
  if (!Step(member, recipient, stack)) return false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.members->size()) {
      stack.pop_back();
      continue;
    }
    const MemberEntry& next = (*top.members)[top.next++];
    if (!Step(next, recipient, stack)) return false;
  }
  return true;
}

// One member: its address reached, or (a group not walked yet) its members on duty put on the
// stack to be walked next.
bool RosterWalk::Step(const MemberEntry& member, const std::string& recipient,
                      std::vector<Frame>& stack) {
  if (member.name.empty()) {
    Reach(member.address, {}, recipient);
    return true;
  }
  if (const PagerEntry* pager = names_.Pager(member.name)) {
    Reach(pager->address, pager->name, recipient);
    return true;
  }
  const GroupEntry* group = names_.Group(member.name);
  if (group == nullptr) return Fail(member.name, true);
  if (!walked_.insert(group).second) return true;
  const GroupDuty duty = DutyOf(*group, group->shifts.empty() ? WeekMoment{} : Moment());
  if (duty.members == nullptr) return Fail(group->name, false);
  stack.push_back({duty.members, 0});
  return true;
}

void RosterWalk::Reach(std::int32_t address, const std::string& pager,
                       const std::string& recipient) {
  if (addresses_.insert(address).second) reached_.push_back({address, pager, recipient});
}

bool RosterWalk::Fail(const std::string& name, bool unknown) {
  failedName_ = name;
  unknown_ = unknown;
  return false;
}

}  // namespace kestrani
