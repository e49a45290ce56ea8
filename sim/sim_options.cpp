/*
 * Parses kestrani-sim's arguments into SimOptions in one pass. Flags set fields directly. Options
 * with a value go through a table of setters, each of which stores its value or returns an error
 * text. The first error ends the parse. Afterwards the parser picks the answer kind, requires a
 * bit rate for --print-airtime, and drops the default delay when airtime is asked for without
 * --delay.
 */
#include "sim/sim_options.h"

#include <functional>
#include <map>

#include "base/decimal_text.h"
#include "base/hex_digit.h"
#include "sim/airtime.h"
#include "sim/frame.h"

namespace kestrani {

const char kSimUsage[] =
    "usage: kestrani-sim [--once] [--reply HEX]... [--silent] [--flood BYTES] [--delay MS] "
    "[--gap MS] [--airtime BITRATE] [--log FILE] [--link PATH]\n"
    "       kestrani-sim --airtime BITRATE --print-airtime FRAME...";

namespace {

// One day in milliseconds, 86400000, which also fits the int fields the waits are stored in.
constexpr unsigned long kLongestWaitMs = 24ul * 60 * 60 * 1000;
constexpr unsigned long kLargestFlood = 1ul << 30;

constexpr std::size_t kMostDigits = 10;

std::optional<unsigned long> ParseNumber(std::string_view text, unsigned long largest) {
  const std::optional<std::uint64_t> value = ParseDecimal(text, largest, kMostDigits);
  if (!value) return std::nullopt;
  return static_cast<unsigned long>(*value);
}

// Takes the value of one option; returns an error text, empty when the value is good.
using ValueSetter = std::function<std::string(SimOptions&, const std::string&)>;

std::string SetMilliseconds(int& target, const std::string& value, const char* option) {
  const std::optional<unsigned long> ms = ParseNumber(value, kLongestWaitMs);
  if (!ms) return std::string(option) + " wants milliseconds, not '" + value + "'";
  // The kLongestWaitMs bound keeps the value inside int.
  target = static_cast<int>(*ms);
  return {};
}

const std::map<std::string, ValueSetter>& OptionsWithValue() {
  // A function-local static, built on first use and shared by every later call.
  static const std::map<std::string, ValueSetter> options = {
      {"--reply",
       [](SimOptions& o, const std::string& value) -> std::string {
         const std::optional<std::string> bytes = ParseHexBytes(value);
         if (!bytes) return "--reply wants bytes in hex such as 194f4b, not '" + value + "'";
         // Each --reply appends one chunk in the order given, so the option can repeat.
         o.replyChunks.push_back(*bytes);
         return {};
       }},
      {"--flood",
       [](SimOptions& o, const std::string& value) -> std::string {
         const std::optional<unsigned long> count = ParseNumber(value, kLargestFlood);
         // Zero is refused because a floodBytes of 0 means no flood to ChooseAnswer.
         if (!count || *count == 0) return "--flood wants a number of bytes, not '" + value + "'";
         o.floodBytes = *count;
         return {};
       }},
      {"--delay",
       [](SimOptions& o, const std::string& value) {
         return SetMilliseconds(o.delayMs, value, "--delay");
       }},
      {"--gap", [](SimOptions& o,
                   const std::string& value) { return SetMilliseconds(o.gapMs, value, "--gap"); }},
      {"--airtime",
       [](SimOptions& o, const std::string& value) -> std::string {
         // Bounded at 2400, the largest rate. IsPocsagBitRate then keeps only 512, 1200 and 2400,
         // so 600 parses but is refused.
         const std::optional<unsigned long> rate = ParseNumber(value, 2400);
         if (!rate || !IsPocsagBitRate(*rate)) {
           return "--airtime wants a bit rate of 512, 1200 or 2400, not '" + value + "'";
         }
         o.airtimeBitRate = static_cast<unsigned>(*rate);
         return {};
       }},
      {"--print-airtime",
       [](SimOptions& o, const std::string& value) -> std::string {
         const std::optional<std::string> frame = ParseHexBytes(value);
         if (!frame) return "--print-airtime wants a frame in hex, not '" + value + "'";
         const FrameVerdict verdict = CheckFrame(*frame);
         // Judging each frame here means airtimeFrames only ever holds well-formed frames. A
         // malformed one ends the parse with its problem and the hex as given.
         if (!verdict.wellFormed) return "--print-airtime: " + verdict.problem + " in " + value;
         o.airtimeFrames.push_back(*frame);
         return {};
       }},
      {"--log",
       [](SimOptions& o, const std::string& value) -> std::string {
         if (value.empty()) return "--log wants a file name";
         o.logPath = value;
         return {};
       }},
      {"--link",
       [](SimOptions& o, const std::string& value) -> std::string {
         if (value.empty()) return "--link wants a path";
         o.linkPath = value;
         return {};
       }},
  };
  return options;
}

// Chooses the answer from the answer options given; an error text when they contradict.
std::string ChooseAnswer(SimOptions& options, bool silent) {
  const bool scripted = !options.replyChunks.empty();
  const bool flood = options.floodBytes > 0;
  // Each option counts 0 or 1, and two or more contradict; --silent with --flood 10 gives 2.
  if (int{scripted} + int{silent} + int{flood} > 1) {
    return "--reply, --silent and --flood exclude each other";
  }
  // With none of the three given, the answer stays kVerdict.
  if (scripted) options.answer = AnswerKind::kScripted;
  if (silent) options.answer = AnswerKind::kSilent;
  if (flood) options.answer = AnswerKind::kFlood;
  return {};
}

ParsedCommandLine Bad(std::string error) {
  ParsedCommandLine parsed;
  parsed.error = std::move(error);
  return parsed;
}

}  // namespace

std::optional<std::string> ParseHexBytes(std::string_view hex) {
  // Example: "194f4b" gives the three bytes 0x19 0x4f 0x4b, while an odd length such as "194"
  // gives nothing.
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigitValue(hex[i]);
    const int low = HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // High digit times 16 plus low digit, so "8a" is 8 * 16 + 10 = 138.
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

ParsedCommandLine ParseSimCommandLine(const std::vector<std::string>& arguments) {
  SimOptions options;
  bool silent = false;
  bool delayGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help ends the parse at once and later arguments are not checked, but a bad argument before
    // it has already failed the parse.
    if (argument == "--help" || argument == "-h") {
      ParsedCommandLine parsed;
      parsed.help = true;
      return parsed;
    }
    if (argument == "--once") {
      options.once = true;
    } else if (argument == "--silent") {
      silent = true;
    } else if (const auto option = OptionsWithValue().find(argument);
               option != OptionsWithValue().end()) {
      // An option that needs a value has nothing to take when it is the last argument.
      if (i + 1 == arguments.size()) return Bad(argument + " wants a value");
      // Remembered so the airtime rule after the loop can tell a given --delay from the default
      // 20.
      delayGiven = delayGiven || argument == "--delay";
      // ++i consumes the value so the loop skips it. A repeated option other than --reply and
      // --print-airtime keeps its last value.
      if (std::string error = option->second(options, arguments[++i]); !error.empty()) {
        return Bad(std::move(error));
      }
    } else {
      return Bad("unknown argument '" + argument + "'");
    }
  }
  if (std::string error = ChooseAnswer(options, silent); !error.empty()) return Bad(error);
  // Checked after the loop, so --airtime may come before or after --print-airtime.
  if (!options.airtimeFrames.empty() && options.airtimeBitRate == 0) {
    return Bad("--print-airtime needs the bit rate of --airtime");
  }
  // Example: --airtime 1200 alone gives delayMs 0, while --airtime 1200 --delay 20 keeps 20 on top
  // of the airtime.
  if (options.airtimeBitRate != 0 && !delayGiven) options.delayMs = 0;  // the airtime is the wait
  ParsedCommandLine parsed;
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace kestrani
