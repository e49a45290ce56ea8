// kestranid check: the config file judged as the daemon would judge it (admin_commands.h).
#include <string>
#include <string_view>
#include <vector>

#include "base/write_all.h"
#include "gateway/admin/admin_commands.h"
#include "gateway/common/printable_text.h"
#include "gateway/config/config.h"

namespace kestrani {

namespace {

// "kestranid: " and the text as one line: control bytes as '?'.
std::string Line(std::string_view text) {
  return "kestranid: " + MaskControlBytes(text) + "\n";
}

}  // namespace

int RunConfigCheck(const std::string& path, bool mustExist, int outFd, int errFd) {
  GatewayConfig config;
  std::vector<std::string> problems;
  if (LoadConfigFile(path, mustExist, config, problems)) {
    for (const std::string& problem : ConfigProblems(config)) {
      problems.push_back(path + ": ");
      problems.back() += problem;
    }
  }
  if (problems.empty()) {
    WriteAll(outFd, Line(path + ": ok"));
    return 0;
  }
  std::string text;
  for (const std::string& problem : problems) text += Line(problem);
  WriteAll(errFd, text);
  return 1;
}

}  // namespace kestrani
