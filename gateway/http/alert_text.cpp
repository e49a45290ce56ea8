#include "gateway/http/alert_text.h"

#include <cctype>
#include <optional>

#include "gateway/http/alertmanager.h"

namespace kestrani {

namespace {

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string JoinAlerts(const std::vector<std::string>& alerts) {
  std::string out;
  for (const std::string& alert : alerts) {
    if (!out.empty()) out += "; ";
    out += alert;
  }
  return out;
}

// The value of the placeholder that starts at pos ("{status}", ...); nothing when none does.
std::optional<std::pair<std::size_t, std::string>> PlaceholderAt(
    std::string_view text, std::size_t pos,
    const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    if (text.compare(pos, name.size(), name) == 0) return std::make_pair(name.size(), value);
  }
  return std::nullopt;
}

}  // namespace

std::string AlertText(std::string_view templateText, std::string_view status, std::size_t count,
                      std::string_view alertname, const std::vector<std::string>& alerts) {
  const std::string_view pattern = templateText.empty() ? kDefaultAlertTemplate : templateText;
  const std::vector<std::pair<std::string, std::string>> values = {
      {"{status}", UpperCase(status)},
      {"{count}", std::to_string(count)},
      {"{alertname}", std::string(alertname)},
      {"{alerts}", JoinAlerts(alerts)}};
  std::string out;
  for (std::size_t pos = 0; pos < pattern.size();) {
    const auto placeholder =
        pattern[pos] == '{' ? PlaceholderAt(pattern, pos, values) : std::nullopt;
    if (placeholder) {
      out += placeholder->second;  // put in as it is: a value is never read as the template
      pos += placeholder->first;
    } else {
      out += pattern[pos++];
    }
  }
  return out;
}

}  // namespace kestrani
