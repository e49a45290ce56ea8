/*
 * Parses the panel's command line into PanelOptions. ParsePanelCommandLine walks the arguments
 * once. Those not starting with "--" are kept as call lines, and each option may be given once.
 * --tap and --trace are flags; every other option takes the next argument through a validating
 * setter from OptionsWithValue, which writes into the options or into Seen. Finish then checks the
 * options together, fills defaults that depend on protocol and role, applies --line and parses the
 * call lines, so options and calls may come in any order. The first problem ends parsing with its
 * text.
 */
#include "panel/panel_options.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "base/decimal_text.h"
#include "panel/espa_call_line.h"
#include "panel/tap_block.h"
#include "panel/tap_call_line.h"

namespace kestrani::panel {

const char kPanelUsage[] =
    "usage: kestrani-panel --espa master|slave [--station C] [--peer C] LINE-OPTIONS [CALL...]\n"
    "       kestrani-panel --tap [--password PW] [--block-bytes N] [--bad-checksum K] "
    "LINE-OPTIONS [CALL...]\n"
    "LINE-OPTIONS: --pty LINKPATH | --device PATH | --connect ADDR:PORT (TAP only)\n"
    "              [--line \"9600 7E1\"] [--linger MS] [--trace]";

namespace {

// 24 h is 86,400,000 ms, which keeps the later cast to int within range.
constexpr std::uint64_t kLongestLingerMs = 24ull * 60 * 60 * 1000;

// Records what the arguments named, for Finish, which must know which options were given at all.
struct Seen {
  std::string protocol;  // "espa" or "tap", the last given
  std::set<std::string> options;
  std::string line;  // the --line text, when given
};

bool IsStation(const std::string& value) {
  return value.size() == 1 && value[0] >= '0' && value[0] <= '9';
}

bool IsPassword(const std::string& value) {
  // At most 6 printable, non-space ASCII characters; an empty value passes.
  return value.size() <= 6 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

// Takes the value of one option; returns an error text, empty when the value is good.
using ValueSetter = std::function<std::string(PanelOptions&, Seen&, const std::string&)>;

std::string SetStation(char& target, const std::string& option, const std::string& value) {
  if (!IsStation(value)) return option + " wants one digit 0 to 9, not '" + value + "'";
  target = value[0];
  return {};
}

// Each line option overwrites the kind and target, so CheckTogether makes sure only one of them
// was given.
ValueSetter SetLine(PanelLineKind kind, const std::string& option) {
  return [kind, option](PanelOptions& o, Seen&, const std::string& value) -> std::string {
    if (value.empty()) return option + " wants a value";
    o.lineKind = kind;
    o.lineTarget = value;
    return {};
  };
}

const std::map<std::string, ValueSetter>& OptionsWithValue() {
  static const std::map<std::string, ValueSetter> options = {
      {"--espa",
       [](PanelOptions& o, Seen& seen, const std::string& value) -> std::string {
         if (value != "master" && value != "slave") return "--espa wants master or slave";
         o.role = value == "master" ? EspaRole::kMaster : EspaRole::kSlave;
         // --espa also picks the protocol; CheckTogether refuses it together with --tap.
         seen.protocol = "espa";
         return {};
       }},
      {"--station",
       [](PanelOptions& o, Seen&, const std::string& value) {
         return SetStation(o.station, "--station", value);
       }},
      {"--peer", [](PanelOptions& o, Seen&,
                    const std::string& value) { return SetStation(o.peer, "--peer", value); }},
      {"--password",
       [](PanelOptions& o, Seen&, const std::string& value) -> std::string {
         if (!IsPassword(value)) return "--password wants at most 6 printable characters";
         o.password = value;
         return {};
       }},
      {"--block-bytes",
       [](PanelOptions& o, Seen&, const std::string& value) -> std::string {
         const auto bytes = ParseDecimal(value, kTapMostBlockBytes, 3);
         if (!bytes || *bytes == 0) return "--block-bytes wants 1 to 230, not '" + value + "'";
         o.blockBytes = static_cast<std::size_t>(*bytes);
         return {};
       }},
      {"--bad-checksum",
       [](PanelOptions& o, Seen&, const std::string& value) -> std::string {
         const auto block = ParseDecimal(value, 1000000, 7);
         if (!block || *block == 0) {
           return "--bad-checksum wants a block number, not '" + value + "'";
         }
         o.badChecksumBlock = static_cast<int>(*block);
         return {};
       }},
      {"--pty", SetLine(PanelLineKind::kPty, "--pty")},
      {"--device", SetLine(PanelLineKind::kDevice, "--device")},
      {"--connect", SetLine(PanelLineKind::kConnect, "--connect")},
      {"--line",
       [](PanelOptions&, Seen& seen, const std::string& value) -> std::string {
         // Kept only as text and parsed in Finish after the TAP default framing is set, so --line
         // overrides that default.
         seen.line = value;
         return {};
       }},
      {"--linger",
       [](PanelOptions& o, Seen&, const std::string& value) -> std::string {
         const auto ms = ParseDecimal(value, kLongestLingerMs, 10);
         if (!ms) return "--linger wants milliseconds, not '" + value + "'";
         o.lingerMs = static_cast<int>(*ms);
         return {};
       }},
  };
  return options;
}

// What is wrong with the options as a whole; empty when nothing.
std::string CheckTogether(const Seen& seen, bool tapOption) {
  // Counts the line options given; exactly one is required.
  const int lines = static_cast<int>(seen.options.count("--pty") + seen.options.count("--device") +
                                     seen.options.count("--connect"));
  // The checks run in this order, and the first problem found is the one reported.
  if (seen.options.count("--espa") && seen.options.count("--tap")) {
    return "give --espa or --tap, not both";
  }
  if (seen.protocol.empty()) return "give --espa master|slave or --tap";
  if (lines != 1) return "give one of --pty, --device and --connect";
  // tapOption counts --connect, so an ESPA station cannot use a TCP line.
  if (seen.protocol == "espa" && tapOption) {
    return "--password, --block-bytes, --bad-checksum and --connect are for --tap";
  }
  if (seen.protocol == "tap" && (seen.options.count("--station") || seen.options.count("--peer"))) {
    return "--station and --peer are for --espa";
  }
  if (seen.options.count("--connect") && seen.options.count("--line")) {
    return "--line is for a serial line, not --connect";
  }
  return {};
}

std::string Finish(PanelOptions& o, Seen& seen, const std::vector<std::string>& callLines) {
  const bool tapOption = seen.options.count("--password") || seen.options.count("--block-bytes") ||
                         seen.options.count("--bad-checksum") || seen.options.count("--connect");
  std::string problem = CheckTogether(seen, tapOption);
  if (!problem.empty()) return problem;
  o.protocol = seen.protocol == "tap" ? PanelProtocol::kTap : PanelProtocol::kEspa;
  if (o.protocol == PanelProtocol::kEspa && o.role == EspaRole::kSlave) {
    // A slave defaults to station '2' and peer '1' for whichever was not given; a master keeps the
    // defaults of PanelOptions.
    if (!seen.options.count("--station")) o.station = '2';
    if (!seen.options.count("--peer")) o.peer = '1';
  }
  // This is checked after the defaults, so a slave given only --station 1 is refused.
  if (o.protocol == PanelProtocol::kEspa && o.station == o.peer) {
    return "--station and --peer must differ";
  }
  if (o.protocol == PanelProtocol::kTap) {
    // TAP defaults to 7 data bits with even parity; rate and stop bits keep their defaults unless
    // --line replaces all of them.
    o.serial.dataBits = 7;
    o.serial.parity = 'E';
  }
  if (!seen.line.empty()) {
    const std::optional<SerialSettings> serial = ParseSerialSettings(seen.line);
    if (!serial) return "--line wants a rate and a framing such as \"9600 7E1\"";
    o.serial = *serial;
  }
  // Parsed only now that the protocol is known. Items are numbered from 1 in the order given, so
  // the second call line is item 2; the first bad line ends parsing.
  for (const std::string& line : callLines) {
    CallLineResult call = ParseCallLine(o.protocol, line);
    if (!call.ok) return "'" + line + "': " + call.error;
    call.item.number = static_cast<int>(o.calls.size()) + 1;
    o.calls.push_back(std::move(call.item));
  }
  return {};
}

}  // namespace

std::optional<SerialSettings> ParseSerialSettings(const std::string& text) {
  static const std::set<std::uint64_t> rates = {300,  600,   1200,  2400,  4800,
                                                9600, 19200, 38400, 57600, 115200};
  const std::size_t space = text.find(' ');
  // Exactly one space with three framing characters after it: "9600 7E1" has the space at 4 and
  // size 8, while "9600  7E1" is refused.
  if (space == std::string::npos || text.size() != space + 4) return std::nullopt;
  const auto rate = ParseDecimal(text.substr(0, space), 115200, 6);
  if (!rate || !rates.count(*rate)) return std::nullopt;
  const std::string framing = text.substr(space + 1);
  // The framing is 7 or 8 data bits, parity N, E or O, and 1 or 2 stop bits.
  if ((framing[0] != '7' && framing[0] != '8') ||
      std::string("NEO").find(framing[1]) == std::string::npos ||
      (framing[2] != '1' && framing[2] != '2')) {
    return std::nullopt;
  }
  SerialSettings settings;
  settings.rate = static_cast<unsigned>(*rate);
  settings.dataBits = framing[0] - '0';
  settings.parity = framing[1];
  settings.stopBits = framing[2] - '0';
  return settings;
}

CallLineResult ParseCallLine(PanelProtocol protocol, const std::string& line) {
  return protocol == PanelProtocol::kTap ? ParseTapCallLine(line) : ParseEspaCallLine(line);
}

ParsedPanelCommandLine ParsePanelCommandLine(const std::vector<std::string>& arguments) {
  ParsedPanelCommandLine parsed;
  PanelOptions options;
  Seen seen;
  std::vector<std::string> callLines;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      parsed.help = true;
      return parsed;
    }
    // Anything not starting with "--" is a call line, including single-dash words other than -h.
    if (argument.rfind("--", 0) != 0) {
      callLines.push_back(argument);
      continue;
    }
    // Every option, flags included, may be given only once.
    if (!seen.options.insert(argument).second) {
      parsed.error = argument + " given twice";
      return parsed;
    }
    if (argument == "--tap") {
      seen.protocol = "tap";
      continue;
    }
    if (argument == "--trace") {
      options.trace = true;
      continue;
    }
    const auto setter = OptionsWithValue().find(argument);
    if (setter == OptionsWithValue().end()) {
      parsed.error = "unknown option " + argument;
      return parsed;
    }
    if (i + 1 == arguments.size()) {
      parsed.error = argument + " wants a value";
      return parsed;
    }
    // The next argument is taken as the value even when it begins with "--".
    parsed.error = setter->second(options, seen, arguments[++i]);
    if (!parsed.error.empty()) return parsed;
  }
  parsed.error = Finish(options, seen, callLines);
  // Options are given only when every step went through.
  if (parsed.error.empty()) parsed.options = std::move(options);
  return parsed;
}

}  // namespace kestrani::panel
