// The inputs of the site's equipment in the config file: [[espa]] and [[tap]], one table for
// each line or listener, and the checks across them.
#include <algorithm>
#include <set>

#include "gateway/common/printable_text.h"
#include "gateway/config/config_reader.h"
#include "gateway/config/password.h"

namespace kestrani {

namespace {

// The longest call number a mapping takes: an ESPA call address holds 16 characters, a TAP
// pager id rather fewer.
constexpr std::size_t kMostCallNumberBytes = 16;

bool IsCallNumber(std::string_view number) {
  return !number.empty() && number.size() <= kMostCallNumberBytes &&
         std::all_of(number.begin(), number.end(), [](char c) { return c > ' ' && c <= '~'; });
}

}  // namespace

const toml::table* FileReader::EachInputTable(const toml::node& entry, const std::string& key) {
  const toml::table* table = entry.as_table();
  if (table == nullptr) Problem(entry, key, "must be a table, as [[" + key + "]]");
  return table;
}

bool FileReader::ReadInputName(const toml::table& table, const std::string& key,
                               std::string& name) {
  const toml::node* node = table.get("name");
  if (node == nullptr) {
    Problem(table, key, "needs a name, as a pager's: it names the input in the log and metrics");
    return false;
  }
  const std::optional<std::string> text = node->value_exact<std::string>();
  if (!text || !IsRecipientName(*text)) {
    Problem(
        *node, key + ".name",
        "must be a name in quotes: letters, digits, '-', '_', '.', not digits only, at most 64");
    return false;
  }
  name = *text;
  return true;
}

bool FileReader::ReadInputLine(const toml::table& table, const std::string& key, SerialLine& line) {
  const toml::node* node = table.get("line");
  if (node == nullptr) return true;
  const std::optional<std::string> text = node->value_exact<std::string>();
  std::string reason = R"(must be a line's settings in quotes, as "9600 7E1")";
  const std::optional<SerialLine> read =
      text ? ParseSerialLine(*text, reason) : std::optional<SerialLine>();
  if (!read) {
    Problem(*node, key + ".line", reason);
    return false;
  }
  line = *read;
  return true;
}

bool FileReader::ReadStation(const toml::table& table, const std::string& key, const char* which,
                             char& station) {
  const toml::node* node = table.get(which);
  if (node == nullptr) return true;
  const std::optional<std::string> text = node->value_exact<std::string>();
  if (!text || text->size() != 1 || (*text)[0] < '0' || (*text)[0] > '9') {
    Problem(*node, key + "." + which, R"(must be one digit in quotes, as "2")");
    return false;
  }
  station = (*text)[0];
  return true;
}

bool FileReader::ReadMapping(const toml::table& table, const std::string& key,
                             std::vector<CallMapping>& mapping) {
  const toml::node* node = table.get("mapping");
  if (node == nullptr) return true;
  const toml::table* numbers = node->as_table();
  if (numbers == nullptr) {
    Problem(*node, key + ".mapping",
            R"(must be a table of call numbers and recipients, as { "550" = "ward3-nurse" })");
    return false;
  }
  for (const auto& [number, to] : InFileOrder(*numbers)) {
    const std::string entryKey = key + ".mapping." + PrintableAscii(number);
    if (!IsCallNumber(number)) {
      Problem(*to, entryKey, "a call number is 1 to 16 printable characters without blanks");
      return false;
    }
    // The recipient as a member list of one, read by the members' rule.
    toml::array one;
    one.push_back(*to);
    std::vector<MemberEntry> members;
    if (!ReadMembers(one, entryKey, members)) return false;
    mapping.push_back({std::string(number), members.front()});
  }
  return true;
}

bool FileReader::ReadEspaInput(const toml::table& table, const std::string& key,
                               EspaInputEntry& input) {
  if (!OnlyKnownKeys(table, key,
                     {"name", "device", "line", "role", "station", "peer", "mapping"}) ||
      !ReadInputName(table, key, input.name)) {
    return false;
  }
  const toml::node* device = table.get("device");
  if (device == nullptr) {
    Problem(table, key, "needs a device: the serial line of the equipment");
    return false;
  }
  const std::optional<std::string> path = AbsolutePath(*device, key + ".device");
  if (!path) return false;
  input.device = *path;
  if (const toml::node* role = table.get("role"); role != nullptr) {
    const std::optional<std::string> text = role->value_exact<std::string>();
    if (!text || (*text != "master" && *text != "slave")) {
      Problem(*role, key + ".role", R"(must be "master" (we poll) or "slave" (we are polled))");
      return false;
    }
    input.master = *text == "master";
  }
  input.station = input.master ? '1' : '2';
  input.peer = input.master ? '2' : '1';
  if (!ReadInputLine(table, key, input.line) ||
      !ReadStation(table, key, "station", input.station) ||
      !ReadStation(table, key, "peer", input.peer)) {
    return false;
  }
  if (input.station == input.peer) {
    Problem(table, key, "station and peer must differ");
    return false;
  }
  return ReadMapping(table, key, input.mapping);
}

bool FileReader::ReadTapInput(const toml::table& table, const std::string& key,
                              TapInputEntry& input) {
  if (!OnlyKnownKeys(table, key,
                     {"name", "device", "line", "listen", "password_hash", "mapping"}) ||
      !ReadInputName(table, key, input.name)) {
    return false;
  }
  const toml::node* device = table.get("device");
  const toml::node* listen = table.get("listen");
  if ((device == nullptr) == (listen == nullptr)) {
    Problem(table, key, "needs one of device (a serial line) and listen (ADDR:PORT), not both");
    return false;
  }
  if (device != nullptr) {
    const std::optional<std::string> path = AbsolutePath(*device, key + ".device");
    if (!path) return false;
    input.device = *path;
  } else {
    const std::optional<std::string> text = listen->value_exact<std::string>();
    input.listen = text ? ParseListenAddress(*text) : std::nullopt;
    if (!input.listen) {
      Problem(*listen, key + ".listen", R"(must be "ADDR:PORT" in numbers, as "127.0.0.1:7001")");
      return false;
    }
    if (table.get("line") != nullptr) {
      Problem(*table.get("line"), key + ".line", "is for a serial line (device), not for listen");
      return false;
    }
  }
  if (const toml::node* hash = table.get("password_hash"); hash != nullptr) {
    const std::optional<std::string> text = hash->value_exact<std::string>();
    if (!text || !UsableHash(*text)) {
      Problem(*hash, key + ".password_hash",
              "must be a crypt(3) hash in quotes (yescrypt, SHA-512, SHA-256 or bcrypt)");
      return false;
    }
    input.passwordHash = *text;
  }
  return ReadInputLine(table, key, input.line) && ReadMapping(table, key, input.mapping);
}

void FileReader::ReadEspaInputs(const toml::node& node, GatewayConfig& config) {
  config.espaInputs.clear();
  const toml::array* tables = node.as_array();
  if (tables == nullptr) return Problem(node, "espa", "must be tables, as [[espa]]");
  for (std::size_t i = 0; i < tables->size(); ++i) {
    const std::string key = "espa[" + std::to_string(i + 1) + "]";
    const toml::table* table = EachInputTable(*tables->get(i), key);
    EspaInputEntry input;
    if (table != nullptr && ReadEspaInput(*table, key, input)) {
      config.espaInputs.push_back(std::move(input));
    }
  }
}

void FileReader::ReadTapInputs(const toml::node& node, GatewayConfig& config) {
  config.tapInputs.clear();
  const toml::array* tables = node.as_array();
  if (tables == nullptr) return Problem(node, "tap", "must be tables, as [[tap]]");
  for (std::size_t i = 0; i < tables->size(); ++i) {
    const std::string key = "tap[" + std::to_string(i + 1) + "]";
    const toml::table* table = EachInputTable(*tables->get(i), key);
    TapInputEntry input;
    if (table != nullptr && ReadTapInput(*table, key, input)) {
      config.tapInputs.push_back(std::move(input));
    }
  }
}

void AddEquipmentProblems(const GatewayConfig& config, std::vector<std::string>& problems) {
  std::vector<std::string> names;
  std::set<std::string> devices;
  const auto input = [&](const std::string& name, const std::string& device) {
    const auto same = [&](const std::string& other) { return SameNameIgnoringCase(name, other); };
    if (std::any_of(names.begin(), names.end(), same)) {
      problems.push_back("input " + name + " is named twice: each input has a name of its own");
    }
    names.push_back(name);
    if (device.empty()) return;
    if (device == config.device) {
      problems.push_back("input " + name + " has the transmitter's device " + device);
    } else if (!devices.insert(device).second) {
      problems.push_back("input " + name + " has a device another input has: " + device);
    }
  };
  for (const EspaInputEntry& espa : config.espaInputs) input(espa.name, espa.device);
  for (const TapInputEntry& tap : config.tapInputs) {
    input(tap.name, tap.device);
    if (tap.listen && !IsLoopback(*tap.listen) && tap.passwordHash.empty()) {
      problems.push_back("tap " + tap.name + " listens on " + ListenAddressText(*tap.listen) +
                         " beyond loopback: that needs a password_hash");
    }
  }
}

}  // namespace kestrani
