// The classes of the config file: [priorities.CLASS] with what the file sets of a class's
// policy, and snpp_levels, SNPP's service levels as classes.
#include <cstdio>
#include <string>

#include "gateway/common/printable_text.h"
#include "gateway/config/config_reader.h"

namespace kestrani {

namespace {

// The longest pause before a retry the file may set.
constexpr double kLongestRetryS = 24.0 * 3600;

constexpr char kClassNames[] = R"(one of "alarm", "high", "normal", "low")";

// "2.5 s"
std::string SecondsText(UnixMs ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000);
  return text;
}

}  // namespace

std::optional<Priority> FileReader::ReadPriority(const toml::node& node, const std::string& key) {
  const std::optional<std::string> name = node.value_exact<std::string>();
  const std::optional<Priority> priority = name ? PriorityFromName(*name) : std::nullopt;
  if (!priority) Problem(node, key, std::string("must be ") + kClassNames);
  return priority;
}

bool FileReader::ReadClassSeconds(const toml::table& table, const std::string& key,
                                  const char* name, double leastS, double largestS,
                                  std::optional<std::int64_t>& ms) {
  const toml::node* node = table.get(name);
  if (node == nullptr) return true;
  const std::optional<double> s = Seconds(*node, key + "." + name, largestS);
  if (s && *s < leastS) Problem(*node, key + "." + name, "must be at least 1 second");
  if (!s || *s < leastS) return false;
  ms = SecondsToMs(*s, largestS);
  return true;
}

bool FileReader::ReadClassAttemptsAndMerge(const toml::table& table, const std::string& key,
                                           Priority priority, ClassSettings& set) {
  if (const toml::node* attempts = table.get("attempts")) {
    const std::optional<std::int64_t> count = attempts->value_exact<std::int64_t>();
    if (!count || *count < 0 || *count > kMostAttempts) {
      Problem(*attempts, key + ".attempts",
              "must be a whole number from 0 (as many as the expiry leaves time for) to " +
                  std::to_string(kMostAttempts));
      return false;
    }
    set.attempts = static_cast<std::int32_t>(*count);
  }
  const toml::node* merge = table.get("merge");
  if (merge == nullptr) return true;
  set.merge = merge->value_exact<bool>();
  if (!set.merge) {
    Problem(*merge, key + ".merge", "must be true or false");
    return false;
  }
  if (*set.merge && (priority == Priority::kAlarm || priority == Priority::kHigh)) {
    Problem(*merge, key + ".merge",
            std::string(PriorityName(priority)) + " pages are never joined: it can only be false");
    return false;
  }
  return true;
}

void FileReader::ReadClass(const std::string& name, const toml::node& node, GatewayConfig& config) {
  const std::string key = "priorities." + PrintableAscii(name);
  const std::optional<Priority> priority = PriorityFromName(name);
  if (!priority) return Problem(node, key, std::string("a class is ") + kClassNames);
  const toml::table* table = node.as_table();
  if (table == nullptr) return Problem(node, key, "must be a table of the class's settings");
  ClassSettings set;
  if (!OnlyKnownKeys(*table, key,
                     {"expiry", "attempts", "retry_first", "retry_longest", "merge"}) ||
      !ReadClassSeconds(*table, key, "expiry", 1, kLongestExpiryS, set.expiryMs) ||
      !ReadClassSeconds(*table, key, "retry_first", 0, kLongestRetryS, set.retryFirstMs) ||
      !ReadClassSeconds(*table, key, "retry_longest", 0, kLongestRetryS, set.retryLongestMs) ||
      !ReadClassAttemptsAndMerge(*table, key, *priority, set)) {
    return;
  }
  // The pauses the class gets, the default of the one the file leaves out among them.
  GatewayConfig probe;
  probe.classes[PriorityIndex(*priority)] = set;
  const ClassPolicy policy = ClassPolicyOf(probe, *priority);
  if (policy.retryFirstMs > policy.retryLongestMs) {
    const toml::node* first = table->get("retry_first");
    return Problem(first != nullptr ? *first : node, key + ".retry_first",
                   "must not be longer than retry_longest (" + SecondsText(policy.retryFirstMs) +
                       " against " + SecondsText(policy.retryLongestMs) + ")");
  }
  config.classes[PriorityIndex(*priority)] = set;
}

void FileReader::ReadPriorities(const toml::node& node, GatewayConfig& config) {
  config.classes = {};
  ReadEachNamed(node, "priorities", &FileReader::ReadClass, config);
}

void FileReader::ReadSnppLevels(const toml::node& node, GatewayConfig& config) {
  const toml::table* table = node.as_table();
  if (table == nullptr) {
    return Problem(node, "snpp_levels",
                   "must be a table of levels and classes, as { 0 = \"alarm\" }");
  }
  SnppLevels levels = kDefaultSnppLevels;
  for (const auto& [level, priority] : InFileOrder(*table)) {
    const std::string key = "snpp_levels." + PrintableAscii(level);
    std::size_t index = levels.size();
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (level == std::to_string(i)) index = i;
    }
    if (index == levels.size()) return Problem(*priority, key, "a level is 0 to 11");
    const std::optional<Priority> read = ReadPriority(*priority, key);
    if (!read) return;
    levels[index] = *read;
  }
  config.snppLevels = levels;
}

}  // namespace kestrani
