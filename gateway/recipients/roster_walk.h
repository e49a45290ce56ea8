// Who the config's names reach at one moment: a member (a pager, a group or a bare address)
// walked down to addresses, each address once in the order first reached, with the pager's name
// it was reached by and the recipient it was reached for. A group pages the members of the
// shift that covers the moment of the site's wall time, or its members, or its fallback when no
// shift covers it (DutyOf). Each group is walked once, so a group met again (through two others,
// or inside itself) adds nothing and the walk always ends. Pure but for the zone data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/config/config.h"
#include "gateway/recipients/local_time.h"
#include "gateway/recipients/roster_names.h"

namespace kestrani {

enum class DutyBasis { kMembers, kShift, kFallback, kNoOne };

// Whom a group pages at a moment, and why.
struct GroupDuty {
  DutyBasis basis = DutyBasis::kMembers;
  const std::vector<MemberEntry>* members = nullptr;  // nullptr for kNoOne
  const ShiftEntry* shift = nullptr;                  // the first that covers it, for kShift
};

GroupDuty DutyOf(const GroupEntry& group, WeekMoment at);

struct ReachedAddress {
  std::int32_t address = 0;
  std::string pager;      // the pager's name it was reached by; empty: a bare address
  std::string recipient;  // what it was reached for
};

class RosterWalk {
 public:
  // names and zone must outlive the walk.
  RosterWalk(const RosterNames& names, const std::string& zone, UnixMs nowMs);

  // Adds the addresses member reaches that were not reached before, for recipient. False when
  // a name on the way is no pager or group (unknown()) or names a group with no one on duty;
  // failedName() then names it (the innermost group).
  bool Add(const MemberEntry& member, const std::string& recipient);

  const std::vector<ReachedAddress>& reached() const { return reached_; }
  const std::string& failedName() const { return failedName_; }
  bool unknown() const { return unknown_; }

  // The site's wall time at the walk's moment (UTC when the zone is unknown).
  WeekMoment Moment();

 private:
  struct Frame {
    const std::vector<MemberEntry>* members;
    std::size_t next;
  };

  bool Step(const MemberEntry& member, const std::string& recipient, std::vector<Frame>& stack);
  void Reach(std::int32_t address, const std::string& pager, const std::string& recipient);
  bool Fail(const std::string& name, bool unknown);

  const RosterNames& names_;
  const std::string& zone_;
  UnixMs nowMs_;
  std::optional<WeekMoment> moment_;
  std::unordered_set<const GroupEntry*> walked_;
  std::unordered_set<std::int32_t> addresses_;
  std::vector<ReachedAddress> reached_;
  std::string failedName_;
  bool unknown_ = false;
};

}  // namespace kestrani
