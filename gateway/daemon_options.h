// The command line of kestranid.
//
//   kestranid [--config FILE] [--device DEV] [--listen ADDR:PORT]... [--queue FILE]
//             [--answer-timeout SECONDS] [--attempts N] [--expiry SECONDS]
//   kestranid queue [--config FILE] [--queue FILE] [--text]
//   kestranid check [--config FILE]
//   kestranid --help | --version
//
// Options given on the command line hold over the config file; --listen given once or more
// replaces the file's addresses. --device takes a device path or a port number (6: COM6).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gateway/config.h"

namespace kestrani {

enum class DaemonCommand { kRun, kQueue, kCheck, kHelp, kVersion };

struct DaemonOptions {
  DaemonCommand command = DaemonCommand::kRun;
  std::string configPath = kDefaultConfigPath;
  bool configGiven = false;        // --config named the file: it must exist
  bool withText = false;           // queue --text
  GatewayConfig overrides;         // the options given, applied by ApplyOverrides
  std::vector<std::string> given;  // which of the settings the command line gave
};

struct ParsedDaemonLine {
  std::optional<DaemonOptions> options;
  std::string error;  // what is wrong, when options is nothing
};

extern const char kDaemonUsage[];

ParsedDaemonLine ParseDaemonCommandLine(const std::vector<std::string>& arguments);

// The config file's settings with the command line's over them.
void ApplyOverrides(const DaemonOptions& options, GatewayConfig& config);

}  // namespace kestrani
