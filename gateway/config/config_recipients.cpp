// The recipients of the config file: the site's timezone, [pagers.NAME] address, and
// [groups.NAME] with members, or shifts and a fallback. Whether the names they use are known is
// the recipients' check (recipients/roster.h), once the whole file is read.
#include <algorithm>
#include <array>

#include "gateway/common/printable_text.h"
#include "gateway/config/config_reader.h"
#include "gateway/page/page_bounds.h"

namespace kestrani {

namespace {

constexpr std::size_t kLongestRecipientName = 64;
constexpr int kMinutesPerDay = 24 * 60;
constexpr int kDaysPerWeek = 7;

constexpr char kRecipientNameRule[] =
    "a name is letters, digits, '-', '_' and '.', not digits only, at most 64";
constexpr char kMemberRule[] =
    "each member is a pager's or a group's name in quotes or a pager address from ";
constexpr char kDaysRule[] =
    R"(must be days in quotes as "Mon-Fri", "Sat,Sun" or "Mon" (Mon Tue Wed Thu Fri Sat Sun))";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The weekday of a day's three letters, any case: 0 Monday .. 6 Sunday.
std::optional<int> Weekday(std::string_view text) {
  constexpr std::array<std::string_view, kDaysPerWeek> kNames = {"mon", "tue", "wed", "thu",
                                                                 "fri", "sat", "sun"};
  for (std::size_t day = 0; day < kNames.size(); ++day) {
    if (SameNameIgnoringCase(text, kNames[day])) return static_cast<int>(day);
  }
  return std::nullopt;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// "Mon-Fri", "Sat,Sun", "Mon", "Fri-Mon" (a range may wrap past Sunday), as bits from Monday;
// nothing for anything else.
std::optional<std::uint8_t> ParseDays(std::string_view text) {
  std::uint8_t days = 0;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = Trimmed(text.substr(0, comma));
    const std::size_t dash = item.find('-');
    const std::optional<int> first = Weekday(item.substr(0, dash));
    const std::optional<int> last =
        dash == std::string_view::npos ? first : Weekday(item.substr(dash + 1));
    if (!first || !last) return std::nullopt;
    for (int day = *first;; day = (day + 1) % kDaysPerWeek) {
      days = static_cast<std::uint8_t>(days | (1U << day));
      if (day == *last) break;
    }
    if (comma == std::string_view::npos) return days;
    text.remove_prefix(comma + 1);
  }
}

// "HH:MM" from 00:00 to 23:59 (and 24:00 when endOfDay), as minutes after midnight.
std::optional<int> ParseClock(std::string_view text, bool endOfDay) {
  if (text.size() != 5 || text[2] != ':' || !IsDigit(text[0]) || !IsDigit(text[1]) ||
      !IsDigit(text[3]) || !IsDigit(text[4])) {
    return std::nullopt;
  }
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  const int total = hour * 60 + minute;
  if (minute > 59 || total > (endOfDay ? kMinutesPerDay : kMinutesPerDay - 1)) return std::nullopt;
  return total;
}

// A member's text for "is there twice": its name or its address.
bool SameMember(const MemberEntry& a, const MemberEntry& b) {
  return a.name.empty() ? b.name.empty() && a.address == b.address
                        : SameNameIgnoringCase(a.name, b.name);
}

std::int32_t LineOf(const toml::node& node) {
  return static_cast<std::int32_t>(node.source().begin.line);
}

}  // namespace

bool IsRecipientName(std::string_view name) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '_' ||
           c == '.';
  };
  return !name.empty() && name.size() <= kLongestRecipientName &&
         std::all_of(name.begin(), name.end(), allowed) &&
         !std::all_of(name.begin(), name.end(), IsDigit);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

bool FileReader::ReadMembers(const toml::node& node, const std::string& key,
                             std::vector<MemberEntry>& members) {
  const toml::array* entries = node.as_array();
  if (entries == nullptr || entries->empty()) {
    Problem(node, key, "must be a list of one or more names of pagers or groups, or addresses");
    return false;
  }
  std::vector<MemberEntry> read;
  for (const toml::node& entry : *entries) {
    MemberEntry member;
    const std::optional<std::string> name = entry.value_exact<std::string>();
    const std::int64_t address = entry.value_exact<std::int64_t>().value_or(-1);
    if (name) member.name = *name;
    if (!name && IsPagerAddress(address)) member.address = static_cast<std::int32_t>(address);
    if (name ? !IsRecipientName(*name) : member.address == 0) {
      Problem(entry, key,
              kMemberRule + PagerAddressRangeText() +
                  " (a name: letters, digits, '-', '_', '.', not digits only, at most 64)");
      return false;
    }
    const auto same = [&](const MemberEntry& other) { return SameMember(member, other); };
    if (std::any_of(read.begin(), read.end(), same)) {
      const std::string text = member.name.empty() ? std::to_string(member.address) : member.name;
      Problem(entry, key, text + " is there twice");
      return false;
    }
    read.push_back(std::move(member));
  }
  members = std::move(read);
  return true;
}

void FileReader::ReadTimezone(const toml::node& node, GatewayConfig& config) {
  const std::optional<std::string> zone = node.value_exact<std::string>();
  const auto printable = [](char c) { return c > ' ' && c <= '~'; };
  if (!zone || !std::all_of(zone->begin(), zone->end(), printable)) {
    return Problem(node, "timezone",
                   R"(must be a zone's name in quotes, as "Europe/Berlin" ("": the system's))");
  }
  config.timezone = *zone;
}

void FileReader::ReadPager(const std::string& name, const toml::node& node, GatewayConfig& config) {
  const std::string key = "pagers." + PrintableAscii(name);
  const toml::table* table = node.as_table();
  if (table == nullptr) return Problem(node, key, "must be a table with address");
  if (!IsRecipientName(name)) {
    return Problem(node, key, kRecipientNameRule);
  }
  const toml::node* address = nullptr;
  if (!ReadOnlyEntry(*table, key, "address", address)) return;
  const std::int64_t value =
      address != nullptr ? address->value_exact<std::int64_t>().value_or(-1) : -1;
  if (!IsPagerAddress(value)) {
    return Problem(address != nullptr ? *address : node, key + ".address",
                   "must be a pager address from " + PagerAddressRangeText());
  }
  config.pagers.push_back({name, static_cast<std::int32_t>(value), LineOf(node)});
}

void FileReader::ReadPagers(const toml::node& node, GatewayConfig& config) {
  config.pagers.clear();
  ReadEachNamed(node, "pagers", &FileReader::ReadPager, config);
}

bool FileReader::ReadShift(const toml::node& node, const std::string& key, ShiftEntry& shift) {
  const toml::table* table = node.as_table();
  if (table == nullptr) {
    Problem(node, key, "must be a table { days = ..., from = ..., to = ..., members = [...] }");
    return false;
  }
  if (!OnlyKnownKeys(*table, key, {"days", "from", "to", "members"})) return false;
  for (const char* needed : {"days", "from", "to", "members"}) {
    if (table->get(needed) == nullptr) {
      Problem(node, key, std::string("needs ") + needed);
      return false;
    }
  }
  const toml::node& daysNode = *table->get("days");
  const std::optional<std::string> daysText = daysNode.value_exact<std::string>();
  const std::optional<std::uint8_t> days = daysText ? ParseDays(*daysText) : std::nullopt;
  if (!days) {
    Problem(daysNode, key + ".days", kDaysRule);
    return false;
  }
  std::optional<int> minutes[2];
  const char* const names[2] = {"from", "to"};
  for (int i = 0; i < 2; ++i) {
    const toml::node& clock = *table->get(names[i]);
    const std::optional<std::string> text = clock.value_exact<std::string>();
    minutes[i] = text ? ParseClock(*text, i == 1) : std::nullopt;
    if (!minutes[i]) {
      Problem(clock, key + "." + names[i],
              std::string("must be a time in quotes \"HH:MM\" from 00:00 to ") +
                  (i == 1 ? "24:00" : "23:59"));
      return false;
    }
  }
  shift.days = *days;
  shift.fromMinute = *minutes[0];
  shift.toMinute = *minutes[1];
  shift.line = LineOf(node);
  return ReadMembers(*table->get("members"), key + ".members", shift.members);
}

bool FileReader::ReadShifts(const toml::node& node, const std::string& key, GroupEntry& group) {
  const toml::array* entries = node.as_array();
  if (entries == nullptr || entries->empty()) {
    Problem(node, key, "must be a list of one or more shifts { days, from, to, members }");
    return false;
  }
  for (std::size_t i = 0; i < entries->size(); ++i) {
    ShiftEntry shift;
    if (!ReadShift(*entries->get(i), key + "[" + std::to_string(i + 1) + "]", shift)) {
      return false;
    }
    group.shifts.push_back(std::move(shift));
  }
  return true;
}

void FileReader::ReadGroup(const std::string& name, const toml::node& node, GatewayConfig& config) {
  const std::string key = "groups." + PrintableAscii(name);
  const toml::table* table = node.as_table();
  if (table == nullptr) return Problem(node, key, "must be a table with members or shifts");
  if (!IsRecipientName(name)) {
    return Problem(node, key, kRecipientNameRule);
  }
  if (!OnlyKnownKeys(*table, key, {"members", "shifts", "fallback"})) return;
  const toml::node* members = table->get("members");
  const toml::node* shifts = table->get("shifts");
  const toml::node* fallback = table->get("fallback");
  if ((members == nullptr) == (shifts == nullptr)) {
    return Problem(node, key, "has members or shifts (with a fallback): one of them");
  }
  if (members != nullptr && fallback != nullptr) {
    return Problem(*fallback, key + ".fallback", "is for a group with shifts");
  }
  GroupEntry group;
  group.name = name;
  group.line = LineOf(node);
  if (members != nullptr && !ReadMembers(*members, key + ".members", group.members)) return;
  if (shifts != nullptr && !ReadShifts(*shifts, key + ".shifts", group)) return;
  if (fallback != nullptr && !ReadMembers(*fallback, key + ".fallback", group.fallback)) return;
  config.groups.push_back(std::move(group));
}

void FileReader::ReadGroups(const toml::node& node, GatewayConfig& config) {
  config.groups.clear();
  ReadEachNamed(node, "groups", &FileReader::ReadGroup, config);
}

}  // namespace kestrani
