// The command line of kestranid.
//
//   kestranid [--config FILE] [--device DEV] [--listen ADDR:PORT]... [--local PATH]
//             [--http ADDR:PORT]... [--smtp ADDR:PORT]... [--queue FILE]
//             [--answer-timeout SECONDS] [--attempts N] [--expiry SECONDS]
//   kestranid queue [--config FILE] [--queue FILE] [--text]
//   kestranid check [--config FILE] [--who]
//   kestranid --help | --version
//
// Options given on the command line hold over the config file; --listen (SNPP), --http or --smtp
// given once or more replaces the file's addresses of that kind. --local takes the local socket's
// absolute path ("" for none) and counts as a path the file named. --device takes an absolute
// device path or a port number (6: COM6). A value may follow its option as the next argument or
// after '='
// (--attempts=3). Each option but --listen, --http and --smtp may be given once; an option the
// command does not take, a value out of the bounds of config.h or an argument left over is an error
// that names it. --help (or -h) anywhere asks for the usage, --version for the version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gateway/config/config.h"

namespace kestrani {

enum class DaemonCommand { kRun, kQueue, kCheck, kHelp, kVersion };

// The settings the command line gave; nothing for one it left to the file.
struct ConfigOverrides {
  std::optional<std::string> device;
  std::optional<std::vector<ListenAddress>> listen;
  std::optional<std::string> local;
  std::optional<std::vector<ListenAddress>> http;
  std::optional<std::vector<ListenAddress>> smtp;
  std::optional<std::string> queuePath;
  std::optional<std::int32_t> answerTimeoutMs;
  std::optional<std::int32_t> attempts;
  std::optional<std::int64_t> expiryMs;
};

struct DaemonOptions {
  DaemonCommand command = DaemonCommand::kRun;
  std::string configPath = kDefaultConfigPath;
  bool configGiven = false;   // --config named the file: it must exist
  bool withText = false;      // queue --text
  bool withWho = false;       // check --who: who each group pages now
  ConfigOverrides overrides;  // applied by ApplyOverrides
};

struct ParsedDaemonLine {
  std::optional<DaemonOptions> options;
  std::string error;  // what is wrong, when options is nothing
};

extern const char kDaemonUsage[];

// The arguments after the program's name.
ParsedDaemonLine ParseDaemonCommandLine(const std::vector<std::string>& arguments);

// The config file's settings with the command line's over them.
void ApplyOverrides(const DaemonOptions& options, GatewayConfig& config);

}  // namespace kestrani
