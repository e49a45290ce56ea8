// The recipients: names, groups and duty shifts resolved to addresses at moments of the wall time
// of Europe/Berlin (the days the clocks go forward and back among them), the problems of a
// roster, and who is on duty as kestranid check --who shows it.
#include "gateway/recipients/roster.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "gateway/recipients/shift_week.h"

namespace kestrani {
namespace {

constexpr std::uint8_t kMonFri = 0x1F;
constexpr std::uint8_t kFri = 0x10;
constexpr std::uint8_t kSun = 0x40;
constexpr std::uint8_t kEveryDay = 0x7F;

constexpr int At(int hour, int minute) {
  return hour * 60 + minute;
}

// A moment given in UTC (the Berlin time it is in the cases' comments).
UnixMs Utc(int year, int month, int day, int hour, int minute) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  return static_cast<UnixMs>(timegm(&time)) * 1000;
}

MemberEntry Name(const char* name) {
  return {name, 0};
}

MemberEntry Address(std::int32_t address) {
  return {"", address};
}

ShiftEntry Shift(std::uint8_t days, int from, int to, std::vector<MemberEntry> members) {
  ShiftEntry shift;
  shift.days = days;
  shift.fromMinute = from;
  shift.toMinute = to;
  shift.members = std::move(members);
  return shift;
}

GroupEntry Group(const char* name, std::vector<MemberEntry> members) {
  GroupEntry group;
  group.name = name;
  group.members = std::move(members);
  return group;
}

GroupEntry ShiftGroup(const char* name, std::vector<ShiftEntry> shifts,
                      std::vector<MemberEntry> fallback = {}) {
  GroupEntry group;
  group.name = name;
  group.shifts = std::move(shifts);
  group.fallback = std::move(fallback);
  return group;
}

// A ward with a day shift and a night shift on weekdays and its head as the fallback; a lab on
// weekdays only, with none; a group that hands over at 03:00, the hour the clocks change; two
// groups that share the doctor, one with a bare address; and one of groups.
GatewayConfig Berlin() {
  GatewayConfig config;
  config.timezone = "Europe/Berlin";
  config.pagers = {{"Nurse", 1001, 0}, {"doctor", 1002, 0}, {"night", 1003, 0}, {"head", 1004, 0}};
  config.groups = {
      ShiftGroup("ward",
                 {Shift(kMonFri, At(8, 0), At(18, 0), {Name("nurse"), Name("doctor")}),
                  Shift(kMonFri, At(18, 0), At(8, 0), {Name("night")})},
                 {Name("head")}),
      ShiftGroup("lab", {Shift(kMonFri, At(9, 0), At(17, 0), {Name("doctor")})}),
      ShiftGroup("handover", {Shift(kEveryDay, At(3, 0), At(15, 0), {Name("head")}),
                              Shift(kEveryDay, At(15, 0), At(3, 0), {Name("night")})}),
      Group("team", {Name("nurse"), Name("doctor")}),
      Group("day", {Name("doctor"), Address(1005)}),
      Group("everyone", {Name("team"), Name("lab")}),
  };
  return config;
}

struct ResolveCase {
  const char* name;
  std::vector<WantedRecipient> wanted;
  UnixMs nowMs;
  std::vector<std::pair<std::int32_t, std::string>> expected;  // address, recipient
  std::string failedName = {};                                 // set: the resolution fails for it
  bool unknown = false;                                        // else: no one on duty
};

WantedRecipient Wanted(const char* name) {
  return {0, name};
}

TEST(Roster, ResolvesNamesGroupsAndShiftsAtTheSitesWallTime) {
  const UnixMs wednesday10 = Utc(2025, 1, 15, 9, 0);  // Wed 10:00 CET
  const UnixMs saturday10 = Utc(2025, 1, 18, 9, 0);   // Sat 10:00 CET
  const ResolveCase cases[] = {
      {"a weekday at 10:00: the day shift",
       {Wanted("ward")},
       wednesday10,
       {{1001, "ward"}, {1002, "ward"}}},
      {"the day shift from its first minute",
       {Wanted("ward")},
       Utc(2025, 1, 13, 7, 0),
       {{1001, "ward"}, {1002, "ward"}}},  // Mon 08:00
      {"the night shift from the day shift's end",
       {Wanted("ward")},
       Utc(2025, 1, 17, 17, 0),
       {{1003, "ward"}}},  // Fri 18:00
      {"03:00 on Saturday: the night shift that began on Friday",
       {Wanted("ward")},
       Utc(2025, 1, 18, 2, 0),
       {{1003, "ward"}}},
      {"03:00 on Monday: no shift began on Sunday, the fallback",
       {Wanted("ward")},
       Utc(2025, 1, 13, 2, 0),
       {{1004, "ward"}}},
      {"a weekend day: the fallback", {Wanted("ward")}, saturday10, {{1004, "ward"}}},
      {"uncovered without a fallback", {Wanted("lab")}, saturday10, {}, "lab"},
      {"uncovered within a group asked for: the group that has no one",
       {Wanted("everyone")},
       saturday10,
       {},
       "lab"},
      {"clocks forward: 01:59 CET, before the handover",
       {Wanted("handover")},
       Utc(2025, 3, 30, 0, 59),
       {{1003, "handover"}}},
      {"clocks forward: 03:00 CEST one minute later",
       {Wanted("handover")},
       Utc(2025, 3, 30, 1, 0),
       {{1004, "handover"}}},
      {"clocks back: the first 02:30 (CEST)",
       {Wanted("handover")},
       Utc(2025, 10, 26, 0, 30),
       {{1003, "handover"}}},
      {"clocks back: the second 02:30 (CET)",
       {Wanted("handover")},
       Utc(2025, 10, 26, 1, 30),
       {{1003, "handover"}}},
      {"clocks back: 03:00 CET",
       {Wanted("handover")},
       Utc(2025, 10, 26, 2, 0),
       {{1004, "handover"}}},
      {"one pager reached through two groups, a bare address in one",
       {Wanted("team"), Wanted("day")},
       wednesday10,
       {{1001, "team"}, {1002, "team"}, {1005, "day"}}},
      {"an address asked for before a group that reaches it keeps no name",
       {{1002, ""}, Wanted("everyone")},
       wednesday10,
       {{1002, ""}, {1001, "everyone"}}},
      {"a group within a group",
       {Wanted("everyone")},
       wednesday10,
       {{1001, "everyone"}, {1002, "everyone"}}},
      {"names in any case, kept as the config spells them",
       {Wanted("WARD"), Wanted("nURSE")},
       wednesday10,
       {{1001, "ward"}, {1002, "ward"}}},
      {"a pager by name and by address",
       {Wanted("Doctor"), {1002, ""}, {1006, ""}},
       wednesday10,
       {{1002, "doctor"}, {1006, ""}}},
      {"an unknown name", {Wanted("team"), Wanted("Nobody")}, wednesday10, {}, "Nobody", true},
  };
  const GatewayConfig config = Berlin();
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolution resolution = ResolveRecipients(config, c.wanted, c.nowMs);
    std::vector<std::pair<std::int32_t, std::string>> got;
    for (const ResolvedRecipient& one : resolution.addresses) {
      got.emplace_back(one.address, one.recipient);
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(resolution.failedName, c.failedName);
    EXPECT_EQ(resolution.unknown, !c.failedName.empty() && c.unknown);
    EXPECT_EQ(resolution.noOneOnDuty, !c.failedName.empty() && !c.unknown);
  }
}

TEST(Roster, KnowsNamesWithoutRegardToCase) {
  const GatewayConfig config = Berlin();
  for (const char* name : {"nurse", "NURSE", "Nurse", "ward", "Everyone"}) {
    EXPECT_TRUE(IsKnownRecipient(config, name)) << name;
  }
  for (const char* name : {"", "nurses", "1001", "war"}) {
    EXPECT_FALSE(IsKnownRecipient(config, name)) << name;
  }
}

// A shift covers its start and not its end; one that ends on the next day covers the early
// hours after each of its days, across the week's end too.
TEST(Roster, AShiftCoversFromItsStartToItsEnd) {
  struct Case {
    ShiftEntry shift;
    int weekday;
    int minute;
    bool covered;
  } const cases[] = {
      {Shift(kMonFri, At(8, 0), At(18, 0), {}), 0, At(8, 0), true},
      {Shift(kMonFri, At(8, 0), At(18, 0), {}), 4, At(17, 59), true},
      {Shift(kMonFri, At(8, 0), At(18, 0), {}), 0, At(18, 0), false},
      {Shift(kMonFri, At(8, 0), At(18, 0), {}), 0, At(7, 59), false},
      {Shift(kMonFri, At(8, 0), At(18, 0), {}), 5, At(10, 0), false},
      {Shift(kFri, At(22, 0), At(6, 0), {}), 4, At(23, 0), true},
      {Shift(kFri, At(22, 0), At(6, 0), {}), 5, At(5, 59), true},
      {Shift(kFri, At(22, 0), At(6, 0), {}), 5, At(6, 0), false},
      {Shift(kFri, At(22, 0), At(6, 0), {}), 4, At(5, 0), false},
      {Shift(kSun, At(20, 0), At(2, 0), {}), 0, At(1, 0), true},
      {Shift(kSun, At(20, 0), At(2, 0), {}), 6, At(1, 0), false},
      {Shift(kSun, At(0, 0), At(24, 0), {}), 6, At(23, 59), true},
      {Shift(kSun, At(0, 0), At(24, 0), {}), 0, At(0, 0), false},
      {Shift(kFri, At(9, 0), At(9, 0), {}), 5, At(8, 59), true},  // 24 hours
      {Shift(kFri, At(9, 0), At(9, 0), {}), 5, At(9, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ShiftText(c.shift) + " at " + std::to_string(c.weekday) + " " +
                 std::to_string(c.minute));
    EXPECT_EQ(ShiftCovers(c.shift, {c.weekday, c.minute}), c.covered);
  }
  EXPECT_EQ(ShiftText(Shift(0x6F, At(22, 0), At(24, 0), {})), "Mon-Thu,Sat-Sun 22:00-24:00");
}

struct ProblemCase {
  const char* name;
  std::function<void(GatewayConfig&)> change;
  std::vector<std::string> expected;
};

TEST(Roster, NamesTheProblemsOfARoster) {
  const ProblemCase cases[] = {
      {"none", [](GatewayConfig&) {}, {}},
      {"a group within itself",
       [](GatewayConfig& c) {
         c.groups.push_back(Group("loop", {Name("nurse"), Name("LOOP")}));
       },
       {"groups.loop: contains itself (loop > loop)"}},
      {"a group within itself through others, named once",
       [](GatewayConfig& c) {
         c.groups.push_back(Group("a", {Name("b")}));
         c.groups.push_back(Group("b", {Name("team"), Name("c")}));
         c.groups.push_back(ShiftGroup("c", {Shift(kFri, 0, 0, {Name("nurse")})}, {Name("a")}));
       },
       {"groups.a: contains itself (a > b > c > a)"}},
      {"members that are no pager or group",
       [](GatewayConfig& c) {
         c.groups[3].members.push_back(Name("ghost"));
         c.groups[1].shifts[0].members.push_back(Name("spook"));
         c.groups[1].fallback.push_back(Name("phantom"));
         ReceiverEntry receiver;
         receiver.name = "oncall";
         receiver.to = {Name("ward"), Name("wraith"), Address(1234)};
         c.receivers.push_back(receiver);
       },
       {"groups.lab: \"spook\" is no pager or group",
        "groups.lab: \"phantom\" is no pager or group",
        "groups.team: \"ghost\" is no pager or group",
        "receivers.oncall.to: \"wraith\" is no pager or group"}},
      {"a name both a pager's and a group's, and one twice but for case",
       [](GatewayConfig& c) {
         c.pagers.push_back({"Team", 1010, 4});
         c.pagers.push_back({"NIGHT", 1011, 5});
         c.groups[3].line = 9;
       },
       {"pagers.NIGHT (line 5): the name of pagers.night (names of pagers and groups are one "
        "set, whatever their case)",
        "groups.team (line 9): the name of pagers.Team (line 4) (names of pagers and groups "
        "are one set, whatever their case)"}},
      {"shifts that overlap with different members, across the week's end",
       [](GatewayConfig& c) {
         c.groups.push_back(
             ShiftGroup("weekend", {Shift(kSun, At(20, 0), At(2, 0), {Name("head")}),
                                    Shift(0x01, At(1, 0), At(3, 0), {Name("night")}),
                                    Shift(kFri, At(17, 0), At(9, 0), {Name("nurse")})}));
       },
       {"groups.weekend: the shifts Sun 20:00-02:00 and Mon 01:00-03:00 both cover Mon 01:00 "
        "with different members"}},
      {"overlapping shifts agree with the same members in another order and case; the night "
       "shift does not",
       [](GatewayConfig& c) {
         c.groups[0].shifts.push_back(
             Shift(kFri, At(17, 0), At(19, 0), {Address(1005), Name("Doctor"), Name("NURSE")}));
         c.groups[0].shifts[0].members.push_back(Address(1005));
       },
       {"groups.ward: the shifts Mon-Fri 18:00-08:00 and Fri 17:00-19:00 both cover Fri 18:00 "
        "with different members"}},
      {"a zone the system does not have",
       [](GatewayConfig& c) { c.timezone = "Mars/Olympus_Mons"; },
       {"timezone: \"Mars/Olympus_Mons\" is not a zone of the system's zone data"}},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.name);
    GatewayConfig config = Berlin();
    c.change(config);
    EXPECT_EQ(RosterProblems(config), c.expected);
  }
}

// However a config's groups are nested, a resolution ends, each address once.
TEST(Roster, AGroupWithinItselfStillEnds) {
  GatewayConfig config = Berlin();
  config.groups.push_back(Group("a", {Name("b"), Name("nurse")}));
  config.groups.push_back(Group("b", {Name("a"), Name("b"), Name("team"), Name("doctor")}));
  const Resolution resolution = ResolveRecipients(config, {Wanted("a")}, 0);
  ASSERT_EQ(resolution.addresses.size(), 2u);
  EXPECT_EQ(resolution.addresses[0].address, 1001);
  EXPECT_EQ(resolution.addresses[1].address, 1002);
  EXPECT_EQ(resolution.failedName, "");
}

TEST(Roster, ShowsWhoIsOnDutyInEachGroup) {
  GatewayConfig config = Berlin();
  EXPECT_EQ(WhoIsOnDuty(config, Utc(2025, 1, 15, 9, 0)),  // Wed 10:00 CET
            (std::vector<std::string>{
                "ward: Nurse (1001), doctor (1002) [shift Mon-Fri 08:00-18:00]",
                "lab: doctor (1002) [shift Mon-Fri 09:00-17:00]",
                "handover: head (1004) [shift Mon-Sun 03:00-15:00]",
                "team: Nurse (1001), doctor (1002) [members]",
                "day: doctor (1002), 1005 [members]",
                "everyone: Nurse (1001), doctor (1002) [members]",
            }));
  EXPECT_EQ(WhoIsOnDuty(config, Utc(2025, 1, 18, 9, 0)),  // Sat 10:00 CET
            (std::vector<std::string>{
                "ward: head (1004) [fallback: no shift now]",
                "lab: no one [no shift now, no fallback]",
                "handover: head (1004) [shift Mon-Sun 03:00-15:00]",
                "team: Nurse (1001), doctor (1002) [members]",
                "day: doctor (1002), 1005 [members]",
                "everyone: no one [members]: lab has no one on duty",
            }));
}

}  // namespace
}  // namespace kestrani
