// The Alertmanager receivers of the config file: [receivers.NAME] with the pagers its
// notifications go to (addresses, to) and the class of their pages (priority, or priority_label
// with priority_values).
#include <algorithm>

#include "gateway/common/printable_text.h"
#include "gateway/config/config_reader.h"
#include "gateway/page/page_bounds.h"

namespace kestrani {

namespace {

// A label's name as Prometheus has it: letters, digits and '_', not starting with a digit.
bool IsLabelName(std::string_view name) {
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  return !name.empty() && letter(name.front()) &&
         std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

bool FileReader::ReadAddressList(const toml::node& node, const std::string& key,
                                 std::vector<std::int32_t>& pagers) {
  const toml::array* entries = node.as_array();
  if (entries == nullptr || entries->empty()) {
    Problem(node, key, "must be a list of one or more pager addresses");
    return false;
  }
  for (const toml::node& entry : *entries) {
    const std::int64_t value = entry.value_exact<std::int64_t>().value_or(-1);
    if (!IsPagerAddress(value)) {
      Problem(entry, key, "each address is a whole number from " + PagerAddressRangeText());
      return false;
    }
    const auto address = static_cast<std::int32_t>(value);
    if (std::find(pagers.begin(), pagers.end(), address) != pagers.end()) {
      Problem(entry, key, std::to_string(address) + " is there twice");
      return false;
    }
    pagers.push_back(address);
  }
  return true;
}

bool FileReader::ReadPriorityValues(const toml::node& node, const std::string& key,
                                    ReceiverEntry& receiver) {
  const toml::table* table = node.as_table();
  if (table == nullptr) {
    Problem(node, key, "must be a table of label values and classes, as { critical = \"high\" }");
    return false;
  }
  receiver.priorityValues.clear();
  for (const auto& [value, priority] : InFileOrder(*table)) {
    const std::optional<Priority> read = ReadPriority(*priority, key + "." + PrintableAscii(value));
    if (!read) return false;
    receiver.priorityValues.emplace_back(std::string(value), *read);
  }
  return true;
}

// priority, or priority_label and priority_values: one way of telling the class, not both.
bool FileReader::ReadReceiverClass(const toml::table& table, const std::string& key,
                                   ReceiverEntry& receiver) {
  const toml::node* priority = table.get("priority");
  const toml::node* label = table.get("priority_label");
  const toml::node* values = table.get("priority_values");
  if (priority != nullptr) {
    if (label != nullptr || values != nullptr) {
      Problem(*priority, key + ".priority",
              "sets the class of every page: priority_label and priority_values do not go with "
              "it");
      return false;
    }
    receiver.priority = ReadPriority(*priority, key + ".priority");
    if (!receiver.priority) return false;
  }
  if (label != nullptr) {
    const std::optional<std::string> name = label->value_exact<std::string>();
    if (!name || !IsLabelName(*name)) {
      Problem(*label, key + ".priority_label",
              "must be a label's name in quotes (letters, digits and '_', not a digit first)");
      return false;
    }
    receiver.priorityLabel = *name;
  }
  return values == nullptr || ReadPriorityValues(*values, key + ".priority_values", receiver);
}

void FileReader::ReadReceiver(const std::string& name, const toml::node& node,
                              GatewayConfig& config) {
  const std::string key = "receivers." + PrintableAscii(name);
  const toml::table* table = node.as_table();
  if (table == nullptr) return Problem(node, key, "must be a table with addresses or to");
  if (name.empty()) return Problem(node, key, "a receiver has a name");
  if (!OnlyKnownKeys(*table, key,
                     {"addresses", "to", "priority", "priority_label", "priority_values"})) {
    return;
  }
  const toml::node* addresses = table->get("addresses");
  const toml::node* to = table->get("to");
  if (addresses == nullptr && to == nullptr) {
    return Problem(node, key, "needs addresses or to (or both): whom to page");
  }
  ReceiverEntry receiver;
  receiver.name = name;
  if (addresses != nullptr &&
      !ReadAddressList(*addresses, key + ".addresses", receiver.addresses)) {
    return;
  }
  if (to != nullptr && !ReadMembers(*to, key + ".to", receiver.to)) return;
  if (ReadReceiverClass(*table, key, receiver)) config.receivers.push_back(std::move(receiver));
}

void FileReader::ReadReceivers(const toml::node& node, GatewayConfig& config) {
  config.receivers.clear();
  ReadEachNamed(node, "receivers", &FileReader::ReadReceiver, config);
}

}  // namespace kestrani
