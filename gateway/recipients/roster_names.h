// The config's pagers and groups found by name without regard to ASCII case. When two names
// differ only in case (which RosterProblems refuses) the first of the file is found.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "gateway/config/config.h"

namespace kestrani {

// The text with A..Z as a..z, every other byte as it is.
std::string LowerAscii(std::string_view text);

class RosterNames {
 public:
  explicit RosterNames(const GatewayConfig& config);

  const PagerEntry* Pager(std::string_view name) const;
  const GroupEntry* Group(std::string_view name) const;

 private:
  std::unordered_map<std::string, const PagerEntry*> pagers_;  // by LowerAscii of the name
  std::unordered_map<std::string, const GroupEntry*> groups_;
};

}  // namespace kestrani
