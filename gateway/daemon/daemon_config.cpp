#include "gateway/daemon/daemon_config.h"

#include <utility>

#include "gateway/recipients/roster.h"

namespace kestrani {

DaemonConfig ReadDaemonConfig(const DaemonOptions& options) {
  DaemonConfig read;
  GatewayConfig config;
  if (!LoadConfigFile(options.configPath, options.configGiven, config, read.problems)) return read;
  ApplyOverrides(options, config);
  read.problems = ConfigProblems(config);
  for (const std::string& problem : RosterProblems(config)) {
    read.problems.push_back(options.configPath + ": " + problem);
  }
  if (read.problems.empty()) read.config = std::move(config);
  return read;
}

std::vector<std::string> RestartSettingsChanged(const GatewayConfig& running,
                                                const GatewayConfig& read) {
  std::vector<std::string> changed;
  if (running.device != read.device) changed.emplace_back("device");
  if (running.listen != read.listen) changed.emplace_back("listen");
  if (running.local != read.local) changed.emplace_back("local");
  if (running.localGroup != read.localGroup) changed.emplace_back("local_group");
  if (running.http != read.http) changed.emplace_back("http");
  if (running.queuePath != read.queuePath) changed.emplace_back("queue");
  if (running.answerTimeoutMs != read.answerTimeoutMs) changed.emplace_back("answer_timeout");
  return changed;
}

GatewayConfig KeepRestartSettings(const GatewayConfig& running, GatewayConfig read) {
  read.device = running.device;
  read.listen = running.listen;
  read.local = running.local;
  read.localGiven = running.localGiven;
  read.localGroup = running.localGroup;
  read.http = running.http;
  read.queuePath = running.queuePath;
  read.answerTimeoutMs = running.answerTimeoutMs;
  return read;
}

}  // namespace kestrani
