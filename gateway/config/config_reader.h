// The reading of one config file's TOML table (toml++) over a GatewayConfig, for the files of
// config/ alone: each key of the file by its reader, every problem "<file>:<line>: <key>: <what>"
// in the order of the file. The readers are split by subject: config.cpp the settings of the
// gateway and its front ends, config_receivers.cpp the Alertmanager receivers,
// config_recipients.cpp the pagers, groups and shifts, config_classes.cpp the classes,
// config_equipment.cpp the equipment's inputs, config_mail.cpp mail to page, config_console.cpp
// the operator's console.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/config/config.h"

// The Debian library of toml++ is built with exceptions, so its compiled functions are not the
// ones TOML_EXCEPTIONS=0 asks for (those of toml::noex): the files that read TOML take them from
// the headers instead of the shared library its CMake target names.
#undef TOML_SHARED_LIB
#define TOML_SHARED_LIB 0
#undef TOML_HEADER_ONLY
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

namespace kestrani {

class FileReader {
 public:
  FileReader(const std::string& path, std::vector<std::string>& problems)
      : path_(path), problems_(problems) {}

  // Reads every key of the file's table.
  void ReadTable(const toml::table& table, GatewayConfig& config);

  void Problem(const toml::node& node, const std::string& key, const std::string& what);

  // The readers of the keys, by file. config.cpp:
  void ReadDevice(const toml::node& node, GatewayConfig& config);
  void ReadListen(const toml::node& node, GatewayConfig& config);
  void ReadLocal(const toml::node& node, GatewayConfig& config);
  void ReadLocalGroup(const toml::node& node, GatewayConfig& config);
  void ReadHttp(const toml::node& node, GatewayConfig& config);
  void ReadHttpTokenFile(const toml::node& node, GatewayConfig& config);
  void ReadAlertTemplate(const toml::node& node, GatewayConfig& config);
  void ReadDuplicateWindow(const toml::node& node, GatewayConfig& config);
  void ReadQueue(const toml::node& node, GatewayConfig& config);
  void ReadAnswerTimeout(const toml::node& node, GatewayConfig& config);
  void ReadAttempts(const toml::node& node, GatewayConfig& config);
  void ReadExpiry(const toml::node& node, GatewayConfig& config);
  void ReadUsers(const toml::node& node, GatewayConfig& config);
  void ReadUser(const std::string& name, const toml::node& node, GatewayConfig& config);
  void ReadAddresses(const toml::node& node, const char* key,
                     std::vector<ListenAddress>& addresses);
  std::optional<std::string> AbsolutePath(const toml::node& node, const std::string& key);

  // config_receivers.cpp
  void ReadReceivers(const toml::node& node, GatewayConfig& config);
  void ReadReceiver(const std::string& name, const toml::node& node, GatewayConfig& config);
  bool ReadReceiverClass(const toml::table& table, const std::string& key, ReceiverEntry& receiver);
  bool ReadPriorityValues(const toml::node& node, const std::string& key, ReceiverEntry& receiver);
  bool ReadAddressList(const toml::node& node, const std::string& key,
                       std::vector<std::int32_t>& pagers);

  // config_mail.cpp
  void ReadSmtp(const toml::node& node, GatewayConfig& config);
  void ReadSmtpNetworks(const toml::node& node, GatewayConfig& config);
  void ReadSmtpDomains(const toml::node& node, GatewayConfig& config);
  void ReadSmtpMessageSize(const toml::node& node, GatewayConfig& config);
  void ReadMailText(const toml::node& node, GatewayConfig& config);
  void ReadMailPriorityHeaders(const toml::node& node, GatewayConfig& config);

  // config_console.cpp
  void ReadConsoleOnLoopback(const toml::node& node, GatewayConfig& config);
  void ReadConsoleSecureCookie(const toml::node& node, GatewayConfig& config);
  void ReadConsoleSessionIdle(const toml::node& node, GatewayConfig& config);
  void ReadConsoleSessionLongest(const toml::node& node, GatewayConfig& config);

  // config_recipients.cpp
  void ReadTimezone(const toml::node& node, GatewayConfig& config);
  void ReadPagers(const toml::node& node, GatewayConfig& config);
  void ReadPager(const std::string& name, const toml::node& node, GatewayConfig& config);
  void ReadGroups(const toml::node& node, GatewayConfig& config);
  void ReadGroup(const std::string& name, const toml::node& node, GatewayConfig& config);
  bool ReadShifts(const toml::node& node, const std::string& key, GroupEntry& group);
  bool ReadShift(const toml::node& node, const std::string& key, ShiftEntry& shift);

  // config_classes.cpp
  void ReadPriorities(const toml::node& node, GatewayConfig& config);
  void ReadClass(const std::string& name, const toml::node& node, GatewayConfig& config);
  void ReadSnppLevels(const toml::node& node, GatewayConfig& config);
  bool ReadClassSeconds(const toml::table& table, const std::string& key, const char* name,
                        double leastS, double largestS, std::optional<std::int64_t>& ms);
  bool ReadClassAttemptsAndMerge(const toml::table& table, const std::string& key,
                                 Priority priority, ClassSettings& set);

  // config_equipment.cpp
  void ReadEspaInputs(const toml::node& node, GatewayConfig& config);
  void ReadTapInputs(const toml::node& node, GatewayConfig& config);
  bool ReadEspaInput(const toml::table& table, const std::string& key, EspaInputEntry& input);
  bool ReadTapInput(const toml::table& table, const std::string& key, TapInputEntry& input);
  bool ReadInputName(const toml::table& table, const std::string& key, std::string& name);
  bool ReadInputLine(const toml::table& table, const std::string& key, SerialLine& line);
  bool ReadStation(const toml::table& table, const std::string& key, const char* which,
                   char& station);
  bool ReadMapping(const toml::table& table, const std::string& key,
                   std::vector<CallMapping>& mapping);
  const toml::table* EachInputTable(const toml::node& entry, const std::string& key);

  // What the readers share (config.cpp but where named).

  // A number of seconds (an integer or a float) from 0.001 to largestS; nothing, after naming
  // the problem, for anything else.
  std::optional<double> Seconds(const toml::node& node, const std::string& key, double largestS);

  // The members of a group, a shift, a fallback or a receiver's to: one or more names of pagers
  // and groups (as IsRecipientName), or pager addresses, each once (names whatever their case).
  // config_recipients.cpp.
  bool ReadMembers(const toml::node& node, const std::string& key,
                   std::vector<MemberEntry>& members);

  // A class by its name ("alarm", "high", "normal", "low"). config_classes.cpp.
  std::optional<Priority> ReadPriority(const toml::node& node, const std::string& key);

  // Each table [key.NAME] of node, read by read.
  using NamedReader = void (FileReader::*)(const std::string& name, const toml::node& node,
                                           GatewayConfig& config);
  void ReadEachNamed(const toml::node& node, const std::string& key, NamedReader read,
                     GatewayConfig& config);

  // True when every key of the table [key] is one of known; false, after naming the first that
  // is not, when one is not.
  bool OnlyKnownKeys(const toml::table& table, const std::string& key,
                     std::initializer_list<std::string_view> known);

  // The entry name of a table [key] that may hold no other (nullptr when it is missing); false,
  // the other named, when it holds one.
  bool ReadOnlyEntry(const toml::table& table, const std::string& key, std::string_view name,
                     const toml::node*& entry);

 private:
  const std::string& path_;
  std::vector<std::string>& problems_;
};

// The first "{name}" of a template's text that is none of the known placeholders (config.cpp);
// empty when there is none.
std::string UnknownPlaceholder(std::string_view text,
                               std::initializer_list<std::string_view> known);

// The entries of a table in the order of the file (toml++ keeps them in the order of their
// keys): the order of the file's pagers, groups and receivers, and of its problems.
std::vector<std::pair<std::string_view, const toml::node*>> InFileOrder(const toml::table& table);

// A name of a pager or a group: 1 to 64 letters, digits, '-', '_' and '.', not digits only
// (digits alone read as an address). config_recipients.cpp, as the one below.
bool IsRecipientName(std::string_view name);

// The same name but for the case of A..Z.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kestrani
