// kestranid: the paging gateway's program. The parts it is made of are in the gateway library;
// this file reads the command line and the config and starts what was asked for.
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "gateway/admin/admin_commands.h"
#include "gateway/common/log.h"
#include "gateway/config/config.h"
#include "gateway/daemon/daemon.h"
#include "gateway/daemon/daemon_config.h"
#include "gateway/daemon/daemon_options.h"
#include "gateway/daemon/daemon_signals.h"

namespace kestrani {

constexpr int kInternalFault = 70;

namespace {

constexpr int kBadCommandLine = 2;
constexpr char kVersion[] = "kestranid 1.0\n";

// The config file's settings with the command line's over them; nothing (and the reason in the
// log) when the file cannot be read.
std::optional<GatewayConfig> ConfigOf(const DaemonOptions& options, Log& log) {
  GatewayConfig config;
  std::string reason;
  if (!LoadConfigFile(options.configPath, options.configGiven, config, reason)) {
    log.Error(reason);
    return std::nullopt;
  }
  ApplyOverrides(options, config);
  return config;
}

int RunGateway(const DaemonOptions& options, Log& log) {
  const DaemonConfig read = ReadDaemonConfig(options);
  if (!read.config) {
    for (const std::string& problem : read.problems) log.Error(problem);
    return kBadCommandLine;
  }
  return RunDaemon(
      *read.config, [&options] { return ReadDaemonConfig(options); }, log);
}

int RunQueue(const DaemonOptions& options, Log& log) {
  const std::optional<GatewayConfig> config = ConfigOf(options, log);
  if (!config) return kBadCommandLine;
  return RunQueueListing(*config, options.withText, 1, 2);
}

int Main(const std::vector<std::string>& arguments, BlockedDaemonSignals& stopSignals) {
  const ParsedDaemonLine parsed = ParseDaemonCommandLine(arguments);
  if (!parsed.options) {
    std::fprintf(stderr, "kestranid: %s\n%s", parsed.error.c_str(), kDaemonUsage);
    return kBadCommandLine;
  }
  const DaemonOptions& options = *parsed.options;
  Log log;
  // Only the daemon takes SIGTERM, SIGINT and SIGHUP on its loop; the other commands end by them.
  if (options.command != DaemonCommand::kRun) stopSignals.Unblock();
  switch (options.command) {
    case DaemonCommand::kHelp:
      std::fputs(kDaemonUsage, stdout);
      return 0;
    case DaemonCommand::kVersion:
      std::fputs(kVersion, stdout);
      return 0;
    case DaemonCommand::kCheck:
      return RunConfigCheck(options.configPath, true, 1, 2,
                            options.withWho ? std::optional<UnixMs>(NowUnixMs()) : std::nullopt);
    case DaemonCommand::kQueue:
      return RunQueue(options, log);
    case DaemonCommand::kRun:
      break;
  }
  return RunGateway(options, log);
}

}  // namespace

}  // namespace kestrani

int main(int argc, char** argv) {
  // Before anything else, and before any thread: a SIGTERM from the first moment stops the
  // daemon through its loop (daemon_signals.h), never in the middle of its start, and a SIGHUP
  // reloads the config.
  kestrani::BlockedDaemonSignals stopSignals;
  // A client that goes away mid-answer is an error of that write, not a signal that ends all.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return kestrani::Main(std::vector<std::string>(argv + 1, argv + argc), stopSignals);
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "<2>kestranid: internal fault: %s\n", fault.what());
  } catch (...) {
    std::fprintf(stderr, "<2>kestranid: internal fault\n");
  }
  return kestrani::kInternalFault;
}
