#include "gateway/daemon/daemon_config.h"

#include <algorithm>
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

namespace {

bool SameMapping(const std::vector<CallMapping>& a, const std::vector<CallMapping>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const CallMapping& x, const CallMapping& y) {
                      return x.callNumber == y.callNumber && x.to.name == y.to.name &&
                             x.to.address == y.to.address;
                    });
}

bool SameEspaInputs(const std::vector<EspaInputEntry>& a, const std::vector<EspaInputEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const EspaInputEntry& x, const EspaInputEntry& y) {
                      return x.name == y.name && x.device == y.device && x.line == y.line &&
                             x.master == y.master && x.station == y.station && x.peer == y.peer &&
                             SameMapping(x.mapping, y.mapping);
                    });
}

bool SameTapInputs(const std::vector<TapInputEntry>& a, const std::vector<TapInputEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TapInputEntry& x, const TapInputEntry& y) {
                      return x.name == y.name && x.device == y.device && x.line == y.line &&
                             x.listen == y.listen && x.passwordHash == y.passwordHash &&
                             SameMapping(x.mapping, y.mapping);
                    });
}

}  // namespace

std::vector<std::string> RestartSettingsChanged(const GatewayConfig& running,
                                                const GatewayConfig& read) {
  std::vector<std::string> changed;
  if (running.device != read.device) changed.emplace_back("device");
  if (running.listen != read.listen) changed.emplace_back("listen");
  if (running.local != read.local) changed.emplace_back("local");
  if (running.localGroup != read.localGroup) changed.emplace_back("local_group");
  if (running.http != read.http) changed.emplace_back("http");
  if (running.smtp != read.smtp) changed.emplace_back("smtp");
  if (running.queuePath != read.queuePath) changed.emplace_back("queue");
  if (running.answerTimeoutMs != read.answerTimeoutMs) changed.emplace_back("answer_timeout");
  if (!SameEspaInputs(running.espaInputs, read.espaInputs)) changed.emplace_back("espa");
  if (!SameTapInputs(running.tapInputs, read.tapInputs)) changed.emplace_back("tap");
  return changed;
}

GatewayConfig KeepRestartSettings(const GatewayConfig& running, GatewayConfig read) {
  read.device = running.device;
  read.listen = running.listen;
  read.local = running.local;
  read.localGiven = running.localGiven;
  read.localGroup = running.localGroup;
  read.http = running.http;
  read.smtp = running.smtp;
  read.queuePath = running.queuePath;
  read.answerTimeoutMs = running.answerTimeoutMs;
  read.espaInputs = running.espaInputs;
  read.tapInputs = running.tapInputs;
  return read;
}

}  // namespace kestrani
