#include "gateway/recipients/roster_names.h"

namespace kestrani {

namespace {

template <typename Entry>
const Entry* Find(const std::unordered_map<std::string, const Entry*>& entries,
                  std::string_view name) {
  const auto found = entries.find(LowerAscii(name));
  return found == entries.end() ? nullptr : found->second;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

RosterNames::RosterNames(const GatewayConfig& config) {
  for (const PagerEntry& pager : config.pagers) pagers_.emplace(LowerAscii(pager.name), &pager);
  for (const GroupEntry& group : config.groups) groups_.emplace(LowerAscii(group.name), &group);
}

const PagerEntry* RosterNames::Pager(std::string_view name) const {
  return Find(pagers_, name);
}

const GroupEntry* RosterNames::Group(std::string_view name) const {
  return Find(groups_, name);
}

}  // namespace kestrani
