/*
 * Reads the gateway's TOML config file over an existing config and judges whether a finished
 * config can be run. LoadConfigFile reads the text and parses it with toml++, then hands the top
 * table to a FileReader; ReadTable passes each key, in file order, to that key's reader. The
 * readers shown here either set their fields or record a problem that carries the file, line and
 * key. Problems pile up instead of ending the read, and the caller's config is replaced only when
 * none were added. ConfigProblems then checks the config as a whole, whatever set it, for
 * combinations that must not run.
 */
#include "gateway/config/config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gateway/common/printable_text.h"
#include "gateway/config/config_file_text.h"
#include "gateway/config/config_reader.h"
#include "gateway/config/password.h"
#include "gateway/config/token_file.h"

namespace kestrani {

namespace {

// True only for a non-empty name whose every byte lies from '!' to '~', so a blank, a control byte
// or any byte above '~' fails, whether char is signed or not.
bool IsPrintableWord(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c <= '~'; });
}

}  // namespace

// A table's own iteration order need not follow the file, so entries are sorted by where each
// value starts (line, then column) to report problems and read named tables in the order written.
// stable_sort keeps nodes with equal positions in iteration order. The views and pointers point
// into table and last only as long as it does.
std::vector<std::pair<std::string_view, const toml::node*>> InFileOrder(const toml::table& table) {
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  entries.reserve(table.size());
  for (const auto& [key, value] : table) entries.emplace_back(key.str(), &value);
  const auto before = [](const auto& a, const auto& b) {
    const toml::source_position& x = a.second->source().begin;
    const toml::source_position& y = b.second->source().begin;
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  };
  std::stable_sort(entries.begin(), entries.end(), before);
  return entries;
}

// Builds "PATH:LINE: KEY: WHAT" from the node's starting line, e.g.
// "/etc/kestrani/kestranid.conf:7: attempts: must be a whole number from 1 to 1000".
void FileReader::Problem(const toml::node& node, const std::string& key, const std::string& what) {
  problems_.push_back(path_ + ":" + std::to_string(node.source().begin.line) + ": " + key + ": " +
                      what);
}

std::optional<std::string> FileReader::AbsolutePath(const toml::node& node,
                                                    const std::string& key) {
  // value_exact yields nothing for a non-string, so a number fails here too; an embedded NUL is
  // refused because a C path would end at it.
  std::optional<std::string> text = node.value_exact<std::string>();
  if (!text || text->empty() || text->front() != '/' || text->find('\0') != std::string::npos) {
    Problem(node, key, "must be an absolute path in quotes");
    return std::nullopt;
  }
  return text;
}

// A port number n becomes "COM<n>", e.g. 3 gives "COM3"; a string must pass AbsolutePath. On any
// problem device keeps its earlier value.
void FileReader::ReadDevice(const toml::node& node, GatewayConfig& config) {
  if (node.is_integer()) {
    // value_or(0) sends an integer that cannot be read exactly into the range error below.
    const std::int64_t number = node.value_exact<std::int64_t>().value_or(0);
    if (number < 1 || number > kHighestPortNumber) {
      Problem(node, "device", "a port number is 1 or more, not " + std::to_string(number));
      return;
    }
    config.device = "COM" + std::to_string(number);
    return;
  }
  if (!node.is_string()) {
    Problem(node, "device", "must be an absolute path in quotes or a port number");
    return;
  }
  if (std::optional<std::string> path = AbsolutePath(node, "device")) config.device = *path;
}

void FileReader::ReadAddresses(const toml::node& node, const char* key,
                               std::vector<ListenAddress>& addresses) {
  const toml::array* entries = node.as_array();
  if (entries == nullptr || entries->empty()) {
    Problem(node, key, "must be a list of one or more \"ADDR:PORT\"");
    return;
  }
  std::vector<ListenAddress> read;
  for (const toml::node& entry : *entries) {
    const std::optional<std::string> text = entry.value_exact<std::string>();
    const std::optional<ListenAddress> address = text ? ParseListenAddress(*text) : std::nullopt;
    if (!address) {
      Problem(entry, key, R"(each entry is "ADDR:PORT" (IPv6 as "[ADDR]:PORT"))");
      return;
    }
    for (const ListenAddress& earlier : read) {
      if (earlier == *address) {
        Problem(entry, key, ListenAddressText(*address) + " is there twice");
        return;
      }
    }
    read.push_back(*address);
  }
  addresses = std::move(read);
}

void FileReader::ReadListen(const toml::node& node, GatewayConfig& config) {
  ReadAddresses(node, "listen", config.listen);
}

// Takes an absolute path, or "" to turn the socket off; either way localGiven marks the path as
// named.
void FileReader::ReadLocal(const toml::node& node, GatewayConfig& config) {
  const std::optional<std::string> path = node.value_exact<std::string>();
  const bool absolute =
      path && !path->empty() && path->front() == '/' && path->find('\0') == std::string::npos;
  // Refuses a non-string and a relative path, but lets "" through.
  if (!path || !(absolute || path->empty())) {
    return Problem(node, "local", R"(must be an absolute path in quotes, or "" for none)");
  }
  // Measured in bytes against what sockaddr_un holds: a 108-byte path is refused, a 107-byte one
  // taken.
  if (path->size() > kMostLocalPathBytes) {
    return Problem(node, "local",
                   "a socket's path has at most " + std::to_string(kMostLocalPathBytes) +
                       " bytes, not " + std::to_string(path->size()));
  }
  config.local = *path;
  config.localGiven = true;
}

void FileReader::ReadLocalGroup(const toml::node& node, GatewayConfig& config) {
  const std::optional<std::string> name = node.value_exact<std::string>();
  if (!name || !IsPrintableWord(*name)) {
    return Problem(node, "local_group",
                   "must be a group's name (printable ASCII without blanks) in quotes");
  }
  config.localGroup = *name;
}

void FileReader::ReadHttp(const toml::node& node, GatewayConfig& config) {
  ReadAddresses(node, "http", config.http);
}

// Path and token are set together and only when the file was read, so httpToken never belongs to a
// path other than httpTokenFile; ReadTokenFile's reason becomes the problem's text.
void FileReader::ReadHttpTokenFile(const toml::node& node, GatewayConfig& config) {
  const std::optional<std::string> path = AbsolutePath(node, "http_token_file");
  if (!path) return;
  std::string token;
  std::string reason;
  if (!ReadTokenFile(*path, token, reason)) return Problem(node, "http_token_file", reason);
  config.httpTokenFile = *path;
  config.httpToken = std::move(token);
}

// Returns the first unknown placeholder with its braces, or an empty string when all are known.
// Only a brace pair around letters and '_' counts, so "{}", "{1}" or "{a b}" stay as plain text;
// matching is case-sensitive, so "{Status}" is returned. For "{{status}" the first '{' encloses
// "{status", which is no name, and the next '{' finds the known "status". An unclosed '{' ends the
// scan.
std::string UnknownPlaceholder(std::string_view text,
                               std::initializer_list<std::string_view> known) {
  for (std::size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const bool isName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    });
    if (isName && std::find(known.begin(), known.end(), name) == known.end()) {
      return std::string(text.substr(open, close - open + 1));
    }
  }
  return {};
}

void FileReader::ReadAlertTemplate(const toml::node& node, GatewayConfig& config) {
  const std::optional<std::string> text = node.value_exact<std::string>();
  if (!text) return Problem(node, "alert_template", "must be a text in quotes");
  const std::string unknown = UnknownPlaceholder(*text, {"status", "count", "alertname", "alerts"});
  if (!unknown.empty()) {
    return Problem(
        node, "alert_template",
        PrintableAscii(unknown) + " is not one of {status}, {count}, {alertname}, {alerts}");
  }
  config.alertTemplate = *text;
}

// Seconds allows from 0.001 s; the window also needs at least 1 s. Because Seconds already got a
// value from SecondsToMs for s, the dereference has one to read.
void FileReader::ReadDuplicateWindow(const toml::node& node, GatewayConfig& config) {
  if (const std::optional<double> s = Seconds(node, "duplicate_window", kLongestExpiryS)) {
    if (*s < 1) return Problem(node, "duplicate_window", "must be at least 1 second");
    config.duplicateWindowMs = *SecondsToMs(*s, kLongestExpiryS);
  }
}

void FileReader::ReadQueue(const toml::node& node, GatewayConfig& config) {
  if (std::optional<std::string> path = AbsolutePath(node, "queue")) config.queuePath = *path;
}

// Integers and floats both count; any other type leaves seconds empty and fails. The range is
// whatever SecondsToMs accepts, e.g. 0.0004 rounds to 0 ms and is refused. %g prints the bound
// compactly: 3600 as "3600", 30 days as "2.592e+06".
std::optional<double> FileReader::Seconds(const toml::node& node, const std::string& key,
                                          double largestS) {
  std::optional<double> seconds;
  if (node.is_integer()) seconds = static_cast<double>(*node.value_exact<std::int64_t>());
  if (node.is_floating_point()) seconds = node.value_exact<double>();
  if (!seconds || !SecondsToMs(*seconds, largestS)) {
    char bound[32];
    std::snprintf(bound, sizeof bound, "%g", largestS);
    Problem(node, key, std::string("must be seconds from 0.001 to ") + bound);
    return std::nullopt;
  }
  return seconds;
}

void FileReader::ReadAnswerTimeout(const toml::node& node, GatewayConfig& config) {
  if (const std::optional<double> s = Seconds(node, "answer_timeout", kLongestAnswerTimeoutS)) {
    // At most 3600 s, i.e. 3,600,000 ms, which fits in 32 bits.
    config.answerTimeoutMs = static_cast<std::int32_t>(*SecondsToMs(*s, kLongestAnswerTimeoutS));
  }
}

void FileReader::ReadExpiry(const toml::node& node, GatewayConfig& config) {
  if (const std::optional<double> s = Seconds(node, "expiry", kLongestExpiryS)) {
    if (*s < 1) {
      Problem(node, "expiry", "must be at least 1 second");
      return;
    }
    config.expiryMs = *SecondsToMs(*s, kLongestExpiryS);
  }
}

void FileReader::ReadAttempts(const toml::node& node, GatewayConfig& config) {
  // value_exact on int64 refuses floats, so attempts = 5.0 is an error.
  const std::optional<std::int64_t> count = node.value_exact<std::int64_t>();
  if (!count || *count < 1 || *count > kMostAttempts) {
    Problem(node, "attempts", "must be a whole number from 1 to " + std::to_string(kMostAttempts));
    return;
  }
  config.attempts = static_cast<std::int32_t>(*count);
}

// The checks run in order: a table, then a printable name, then no unknown keys, then a usable
// hash, then an optional role (operator when absent). The first failure records one problem and
// skips this user.
void FileReader::ReadUser(const std::string& name, const toml::node& node, GatewayConfig& config) {
  const std::string key = "users." + PrintableAscii(name);
  const toml::table* table = node.as_table();
  if (table == nullptr) return Problem(node, key, "must be a table with password_hash");
  if (!IsPrintableWord(name)) return Problem(node, key, "a name is printable ASCII without blanks");
  if (!OnlyKnownKeys(*table, key, {"password_hash", "role"})) return;
  const toml::node* hash = table->get("password_hash");
  const std::optional<std::string> text = hash ? hash->value_exact<std::string>() : std::nullopt;
  // The problem points at the password_hash line when the key exists, else at the user's table.
  if (!text || !UsableHash(*text)) {
    return Problem(hash ? *hash : node, key + ".password_hash",
                   "must be a crypt(3) hash (yescrypt, SHA-512, SHA-256 or bcrypt) in quotes");
  }
  UserEntry user{name, *text};
  if (const toml::node* role = table->get("role")) {
    const std::optional<std::string> word = role->value_exact<std::string>();
    // An empty optional compares unequal to both words, so a non-string role takes the error
    // branch.
    if (word == "operator") {
      user.role = ConsoleRole::kOperator;
    } else if (word == "viewer") {
      user.role = ConsoleRole::kViewer;
    } else {
      return Problem(*role, key + ".role", R"(must be "operator" or "viewer")");
    }
  }
  config.users.push_back(std::move(user));
}

void FileReader::ReadUsers(const toml::node& node, GatewayConfig& config) {
  // Cleared first so the file's users replace any earlier list instead of adding to it.
  config.users.clear();
  ReadEachNamed(node, "users", &FileReader::ReadUser, config);
}

void FileReader::ReadEachNamed(const toml::node& node, const std::string& key, NamedReader read,
                               GatewayConfig& config) {
  const toml::table* table = node.as_table();
  if (table == nullptr) return Problem(node, key, "must be tables [" + key + ".NAME]");
  // Names are copied into strings because InFileOrder's views live only as long as the table.
  for (const auto& [name, value] : InFileOrder(*table)) {
    (this->*read)(std::string(name), *value, config);
  }
}

// Reports only the first unknown key in file order, then returns false.
bool FileReader::OnlyKnownKeys(const toml::table& table, const std::string& key,
                               std::initializer_list<std::string_view> known) {
  const auto entries = InFileOrder(table);
  const auto unknown = [&](const auto& entry) {
    return std::find(known.begin(), known.end(), entry.first) == known.end();
  };
  const auto found = std::find_if(entries.begin(), entries.end(), unknown);
  if (found == entries.end()) return true;
  Problem(*found->second, key + "." + PrintableAscii(found->first), "unknown key");
  return false;
}

// True when the table holds no key other than name; entry is set only if that key is there, so the
// caller must set it beforehand. Checks follow the table's own order, not the file's.
bool FileReader::ReadOnlyEntry(const toml::table& table, const std::string& key,
                               std::string_view name, const toml::node*& entry) {
  for (const auto& [entryKey, value] : table) {
    if (entryKey.str() != name) {
      Problem(value, key + "." + PrintableAscii(entryKey.str()), "unknown key");
      return false;
    }
    entry = &value;
  }
  return true;
}

void FileReader::ReadTable(const toml::table& table, GatewayConfig& config) {
  using Setter = void (FileReader::*)(const toml::node&, GatewayConfig&);
  struct Entry {
    const char* key;
    Setter setter;
  };
  // Key names and their readers; a key not listed here is an unknown key.
  const Entry entries[] = {
      {"device", &FileReader::ReadDevice},
      {"listen", &FileReader::ReadListen},
      {"local", &FileReader::ReadLocal},
      {"local_group", &FileReader::ReadLocalGroup},
      {"queue", &FileReader::ReadQueue},
      {"answer_timeout", &FileReader::ReadAnswerTimeout},
      {"attempts", &FileReader::ReadAttempts},
      {"expiry", &FileReader::ReadExpiry},
      {"users", &FileReader::ReadUsers},
      {"http", &FileReader::ReadHttp},
      {"http_token_file", &FileReader::ReadHttpTokenFile},
      {"receivers", &FileReader::ReadReceivers},
      {"alert_template", &FileReader::ReadAlertTemplate},
      {"duplicate_window", &FileReader::ReadDuplicateWindow},
      {"timezone", &FileReader::ReadTimezone},
      {"pagers", &FileReader::ReadPagers},
      {"groups", &FileReader::ReadGroups},
      {"priorities", &FileReader::ReadPriorities},
      {"snpp_levels", &FileReader::ReadSnppLevels},
      {"espa", &FileReader::ReadEspaInputs},
      {"tap", &FileReader::ReadTapInputs},
      {"smtp", &FileReader::ReadSmtp},
      {"smtp_networks", &FileReader::ReadSmtpNetworks},
      {"smtp_domains", &FileReader::ReadSmtpDomains},
      {"smtp_message_size", &FileReader::ReadSmtpMessageSize},
      {"mail_text", &FileReader::ReadMailText},
      {"mail_priority_headers", &FileReader::ReadMailPriorityHeaders},
      {"console_on_loopback_without_sign_in", &FileReader::ReadConsoleOnLoopback},
      {"console_secure_cookie", &FileReader::ReadConsoleSecureCookie},
      {"console_session_idle", &FileReader::ReadConsoleSessionIdle},
      {"console_session_longest", &FileReader::ReadConsoleSessionLongest},
  };
  // Reading goes on after an unknown key, so one load lists every problem. TOML allows each key
  // once per table, so each reader runs at most once.
  for (const auto& [key, value] : InFileOrder(table)) {
    const Entry* found = nullptr;
    for (const Entry& entry : entries) {
      if (key == entry.key) found = &entry;
    }
    if (found == nullptr) {
      Problem(*value, PrintableAscii(key), "unknown key");
    } else {
      (this->*found->setter)(*value, config);
    }
  }
}

// The count in problems on entry is kept so a caller's earlier problems don't count as this
// file's. A missing file that need not exist returns true and leaves config untouched.
bool LoadConfigFile(const std::string& path, bool mustExist, GatewayConfig& config,
                    std::vector<std::string>& problems) {
  const std::size_t before = problems.size();
  std::string text;
  const FileTextResult read = ReadConfigFileText(path, text);
  if (read == FileTextResult::kMissing && !mustExist) return true;
  if (read != FileTextResult::kRead) {
    // When the read fails, text holds the reason instead of the file's contents.
    problems.push_back(path + ": " + text);
    return false;
  }
  const toml::parse_result parsed = toml::parse(text, path);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    problems.push_back(path + ":" + std::to_string(error.source().begin.line) + ": " +
                       std::string(error.description()));
    return false;
  }
  // Reading onto a copy keeps the settings read before a problem out of the caller's config.
  GatewayConfig readConfig = config;
  FileReader(path, problems).ReadTable(parsed.table(), readConfig);
  if (problems.size() != before) return false;
  config = std::move(readConfig);
  return true;
}

bool LoadConfigFile(const std::string& path, bool mustExist, GatewayConfig& config,
                    std::string& reason) {
  std::vector<std::string> problems;
  const bool loaded = LoadConfigFile(path, mustExist, config, problems);
  reason.clear();
  // Joins every problem with "; ", but returns the result of the vector form unchanged.
  for (const std::string& problem : problems) reason += (reason.empty() ? "" : "; ") + problem;
  return loaded;
}

// Rounds to the nearest millisecond after the range check: 2.5 gives 2500, 0.001 gives 1, and
// 0.0004 gives 0 and is refused. NaN, infinities and negatives are refused before multiplying.
std::optional<std::int64_t> SecondsToMs(double seconds, double largestS) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > largestS) return std::nullopt;
  const std::int64_t ms = std::llround(seconds * 1000);
  if (ms < 1) return std::nullopt;
  return ms;
}

namespace {

// "KEY ADDRESS is beyond loopback: that needs NEEDS" for each such address.
void AddBeyondLoopback(const std::vector<ListenAddress>& addresses, const char* key,
                       const char* needs, std::vector<std::string>& problems) {
  for (const ListenAddress& address : addresses) {
    if (IsLoopback(address)) continue;
    problems.push_back(std::string(key) + " " + ListenAddressText(address) +
                       " is beyond loopback: that needs " + needs);
  }
}

}  // namespace

// Works on the config wherever it came from, so the command line's values are judged too; problems
// that only arise from combinations are caught here, not in the file readers.
std::vector<std::string> ConfigProblems(const GatewayConfig& config) {
  std::vector<std::string> problems;
  if (config.device.empty()) problems.emplace_back("no device: set device in the file or --device");
  // Listening beyond loopback is a problem only when no user can sign in.
  if (config.users.empty()) {
    AddBeyondLoopback(config.listen, "listen", "users with passwords", problems);
  }
  if (config.httpToken.empty()) AddBeyondLoopback(config.http, "http", "http_token_file", problems);
  AddEquipmentProblems(config, problems);
  AddMailProblems(config, problems);
  return problems;
}

// Nothing when the config can run; otherwise every problem joined with "; ".
std::optional<std::string> ConfigProblem(const GatewayConfig& config) {
  const std::vector<std::string> problems = ConfigProblems(config);
  if (problems.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
  return joined;
}

}  // namespace kestrani
