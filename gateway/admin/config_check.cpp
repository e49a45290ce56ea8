// kestranid check: the config file judged as the daemon would judge it (admin_commands.h).
#include <string>
#include <string_view>
#include <vector>

#include "base/write_all.h"
#include "gateway/admin/admin_commands.h"
#include "gateway/common/printable_text.h"
#include "gateway/config/config.h"
#include "gateway/recipients/roster.h"

namespace kestrani {

namespace {

// "kestranid: " and the text as one line: control bytes as '?'.
std::string Line(std::string_view text) {
  return "kestranid: " + MaskControlBytes(text) + "\n";
}

void AddProblems(const std::string& path, const std::vector<std::string>& found,
                 std::vector<std::string>& problems) {
  for (const std::string& problem : found) {
    problems.push_back(path + ": ");
    problems.back() += problem;
  }
}

}  // namespace

int RunConfigCheck(const std::string& path, bool mustExist, int outFd, int errFd,
                   std::optional<UnixMs> whoAtMs) {
  GatewayConfig config;
  std::vector<std::string> problems;
  bool rosterUsable = false;
  if (LoadConfigFile(path, mustExist, config, problems)) {
    AddProblems(path, ConfigProblems(config), problems);
    const std::vector<std::string> roster = RosterProblems(config);
    AddProblems(path, roster, problems);
    rosterUsable = roster.empty();
  }
  std::string text;
  for (const std::string& problem : problems) text += Line(problem);
  if (!text.empty()) WriteAll(errFd, text);
  std::string out = problems.empty() ? Line(path + ": ok") : std::string();
  if (whoAtMs && rosterUsable) {
    for (const std::string& line : WhoIsOnDuty(config, *whoAtMs)) {
      out += MaskControlBytes(line) + "\n";
    }
  }
  if (!out.empty()) WriteAll(outFd, out);
  return problems.empty() ? 0 : 1;
}

}  // namespace kestrani
