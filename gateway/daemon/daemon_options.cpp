#include "gateway/daemon/daemon_options.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "base/decimal_text.h"
#include "gateway/common/printable_text.h"

namespace kestrani {

const char kDaemonUsage[] =
    "usage: kestranid [--config FILE] [--device DEV] [--listen ADDR:PORT]...\n"
    "                 [--local PATH] [--http ADDR:PORT]... [--smtp ADDR:PORT]...\n"
    "                 [--queue FILE] [--answer-timeout SECONDS] [--attempts N]\n"
    "                 [--expiry SECONDS]\n"
    "       kestranid queue [--config FILE] [--queue FILE] [--text]\n"
    "       kestranid check [--config FILE] [--who]\n"
    "       kestranid --help | --version\n"
    "DEV is an absolute device path or a port number (6 for COM6); ADDR:PORT is an IP address\n"
    "and a port (IPv6 as [::1]:444): --listen for SNPP, --http for HTTP, --smtp for mail.\n"
    "--local is the path of the local SNPP socket (\"\" for none). The options hold over the\n"
    "config file (default /etc/kestrani/kestranid.conf). check --who shows whom each group\n"
    "pages now.\n";

namespace {

// The commands an option belongs to, as bits.
constexpr unsigned kForRun = 1;
constexpr unsigned kForQueue = 2;
constexpr unsigned kForCheck = 4;

enum class OptionId {
  kConfig,
  kDevice,
  kListen,
  kLocal,
  kHttp,
  kSmtp,
  kQueue,
  kAnswerTimeout,
  kAttempts,
  kExpiry,
  kText,
  kWho
};

struct OptionRule {
  std::string_view name;
  OptionId id;
  bool takesValue;
  unsigned commands;
};

constexpr OptionRule kOptions[] = {
    {"--config", OptionId::kConfig, true, kForRun | kForQueue | kForCheck},
    {"--device", OptionId::kDevice, true, kForRun},
    {"--listen", OptionId::kListen, true, kForRun},
    {"--local", OptionId::kLocal, true, kForRun},
    {"--http", OptionId::kHttp, true, kForRun},
    {"--smtp", OptionId::kSmtp, true, kForRun},
    {"--queue", OptionId::kQueue, true, kForRun | kForQueue},
    {"--answer-timeout", OptionId::kAnswerTimeout, true, kForRun},
    {"--attempts", OptionId::kAttempts, true, kForRun},
    {"--expiry", OptionId::kExpiry, true, kForRun},
    {"--text", OptionId::kText, false, kForQueue},
    {"--who", OptionId::kWho, false, kForCheck},
};
constexpr std::size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

const OptionRule* FindOption(std::string_view name) {
  for (const OptionRule& rule : kOptions) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

unsigned CommandBit(DaemonCommand command) {
  if (command == DaemonCommand::kQueue) return kForQueue;
  if (command == DaemonCommand::kCheck) return kForCheck;
  return kForRun;
}

const char* CommandName(DaemonCommand command) {
  if (command == DaemonCommand::kQueue) return "kestranid queue";
  if (command == DaemonCommand::kCheck) return "kestranid check";
  return "kestranid";
}

// Seconds in decimal: digits with at most one '.', read without regard to the locale.
std::optional<double> ParseSeconds(std::string_view text) {
  std::size_t digits = 0;
  std::size_t points = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.')
      ++points;
    else
      return std::nullopt;
  }
  if (digits == 0 || points > 1) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) {
  return "'" + PrintableAscii(text) + "'";
}

std::string SetDevice(std::string_view value, ConfigOverrides& overrides) {
  if (const std::optional<std::uint64_t> number =
          ParseDecimal(value, static_cast<std::uint64_t>(kHighestPortNumber), 10)) {
    if (*number == 0) return "--device: a port number is 1 or more";
    overrides.device = "COM" + std::to_string(*number);
    return {};
  }
  if (value.empty() || value.front() != '/' || value.find('\0') != std::string_view::npos) {
    return "--device takes an absolute device path or a port number, not " + Quoted(value);
  }
  overrides.device = std::string(value);
  return {};
}

std::string AddListen(std::string_view option, std::string_view value,
                      std::optional<std::vector<ListenAddress>>& addresses) {
  const std::optional<ListenAddress> address = ParseListenAddress(std::string(value));
  if (!address) {
    return std::string(option) + " takes ADDR:PORT (IPv6 as [ADDR]:PORT), not " + Quoted(value);
  }
  if (!addresses) addresses.emplace();
  for (const ListenAddress& earlier : *addresses) {
    if (earlier.host == address->host && earlier.port == address->port) {
      return std::string(option) + " " + Quoted(value) + " is given twice";
    }
  }
  addresses->push_back(*address);
  return {};
}

// An absolute path of a socket, or "" for none.
std::string SetLocal(std::string_view value, ConfigOverrides& overrides) {
  const bool absolute =
      !value.empty() && value.front() == '/' && value.find('\0') == std::string_view::npos;
  if (!absolute && !value.empty()) {
    return "--local takes an absolute path (\"\" for none), not " + Quoted(value);
  }
  if (value.size() > kMostLocalPathBytes) {
    return "--local: a socket's path has at most " + std::to_string(kMostLocalPathBytes) +
           " bytes, not " + std::to_string(value.size());
  }
  overrides.local = std::string(value);
  return {};
}

std::string SetSeconds(std::string_view option, std::string_view value, double leastS,
                       double largestS, std::optional<std::int64_t>& ms) {
  const std::optional<double> seconds = ParseSeconds(value);
  ms = seconds && *seconds >= leastS ? SecondsToMs(*seconds, largestS) : std::nullopt;
  if (ms) return {};
  char bound[64];
  std::snprintf(bound, sizeof bound, " takes seconds from %g to %g, not ", leastS, largestS);
  return std::string(option) + bound + Quoted(value);
}

std::string SetAttempts(std::string_view value, ConfigOverrides& overrides) {
  const std::optional<std::uint64_t> count =
      ParseDecimal(value, static_cast<std::uint64_t>(kMostAttempts), 10);
  if (!count || *count == 0) {
    return "--attempts takes a number from 1 to " + std::to_string(kMostAttempts) + ", not " +
           Quoted(value);
  }
  overrides.attempts = static_cast<std::int32_t>(*count);
  return {};
}

std::string SetPath(std::string_view option, std::string_view value, std::string& target) {
  if (value.empty() || value.find('\0') != std::string_view::npos) {
    return std::string(option) + " takes a file name";
  }
  target = std::string(value);
  return {};
}

// Takes the value of one option; an error text, empty when the value is good.
std::string TakeValue(OptionId id, std::string_view value, DaemonOptions& options) {
  ConfigOverrides& overrides = options.overrides;
  std::optional<std::int64_t> ms;
  std::string error;
  switch (id) {
    case OptionId::kConfig:
      options.configGiven = true;
      return SetPath("--config", value, options.configPath);
    case OptionId::kDevice:
      return SetDevice(value, overrides);
    case OptionId::kListen:
      return AddListen("--listen", value, overrides.listen);
    case OptionId::kLocal:
      return SetLocal(value, overrides);
    case OptionId::kHttp:
      return AddListen("--http", value, overrides.http);
    case OptionId::kSmtp:
      return AddListen("--smtp", value, overrides.smtp);
    case OptionId::kQueue:
      return SetPath("--queue", value, overrides.queuePath.emplace());
    case OptionId::kAnswerTimeout:
      error = SetSeconds("--answer-timeout", value, 0.001, kLongestAnswerTimeoutS, ms);
      if (ms) overrides.answerTimeoutMs = static_cast<std::int32_t>(*ms);
      return error;
    case OptionId::kAttempts:
      return SetAttempts(value, overrides);
    case OptionId::kExpiry:
      return SetSeconds("--expiry", value, 1, kLongestExpiryS, overrides.expiryMs);
    case OptionId::kText:
      options.withText = true;
      return {};
    case OptionId::kWho:
      options.withWho = true;
      return {};
  }
  return {};
}

ParsedDaemonLine Bad(std::string error) {
  ParsedDaemonLine parsed;
  parsed.error = std::move(error);
  return parsed;
}

ParsedDaemonLine Good(DaemonOptions options) {
  ParsedDaemonLine parsed;
  parsed.options = std::move(options);
  return parsed;
}

// The command a first argument names; the run command when it names none.
std::size_t TakeCommand(const std::vector<std::string>& arguments, DaemonOptions& options) {
  if (arguments.empty()) return 0;
  if (arguments[0] == "queue") options.command = DaemonCommand::kQueue;
  if (arguments[0] == "check") options.command = DaemonCommand::kCheck;
  return options.command == DaemonCommand::kRun ? 0 : 1;
}

// One option with its value, from arguments[i] (and arguments[i + 1], which i then passes).
std::string TakeOption(const std::vector<std::string>& arguments, std::size_t& i,
                       DaemonOptions& options, bool (&seen)[kOptionCount]) {
  const std::string& argument = arguments[i];
  const std::size_t equals = argument.find('=');
  const std::string_view name = std::string_view(argument).substr(0, equals);
  const OptionRule* rule = FindOption(name);
  if (rule == nullptr) return "unknown option " + Quoted(name);
  if ((rule->commands & CommandBit(options.command)) == 0) {
    return Quoted(name) + " is not an option of " + CommandName(options.command);
  }
  bool& wasSeen = seen[rule - kOptions];
  const bool repeatable =
      rule->id == OptionId::kListen || rule->id == OptionId::kHttp || rule->id == OptionId::kSmtp;
  if (wasSeen && !repeatable) return Quoted(name) + " is given twice";
  wasSeen = true;
  if (!rule->takesValue) {
    return equals == std::string::npos ? TakeValue(rule->id, {}, options)
                                       : Quoted(name) + " takes no value";
  }
  if (equals != std::string::npos) {
    return TakeValue(rule->id, std::string_view(argument).substr(equals + 1), options);
  }
  if (i + 1 == arguments.size()) return Quoted(name) + " needs a value";
  return TakeValue(rule->id, arguments[++i], options);
}

}  // namespace

ParsedDaemonLine ParseDaemonCommandLine(const std::vector<std::string>& arguments) {
  DaemonOptions options;
  bool seen[kOptionCount] = {};
  for (std::size_t i = TakeCommand(arguments, options); i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h" || argument == "--version") {
      DaemonOptions asked;
      asked.command = argument == "--version" ? DaemonCommand::kVersion : DaemonCommand::kHelp;
      return Good(asked);
    }
    if (argument.empty() || argument[0] != '-') {
      return Bad("unexpected argument " + Quoted(argument));
    }
    if (std::string error = TakeOption(arguments, i, options, seen); !error.empty()) {
      return Bad(std::move(error));
    }
  }
  return Good(std::move(options));
}

void ApplyOverrides(const DaemonOptions& options, GatewayConfig& config) {
  const ConfigOverrides& overrides = options.overrides;
  if (overrides.device) config.device = *overrides.device;
  if (overrides.listen) config.listen = *overrides.listen;
  if (overrides.local) {
    config.local = *overrides.local;
    config.localGiven = true;
  }
  if (overrides.http) config.http = *overrides.http;
  if (overrides.smtp) config.smtp = *overrides.smtp;
  if (overrides.queuePath) config.queuePath = *overrides.queuePath;
  if (overrides.answerTimeoutMs) config.answerTimeoutMs = *overrides.answerTimeoutMs;
  if (overrides.attempts) config.attempts = *overrides.attempts;
  if (overrides.expiryMs) config.expiryMs = *overrides.expiryMs;
}

}  // namespace kestrani
