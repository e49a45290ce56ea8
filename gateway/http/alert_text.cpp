#include "gateway/http/alert_text.h"

#include <cctype>
#include <optional>

#include "gateway/http/alertmanager.h"
#include "gateway/intake/page_text.h"

namespace kestrani {

namespace {

constexpr std::string_view kCutMark = "...";
constexpr std::size_t kPrefixLength = 6;  // "(k/n) " before each of several pages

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

// Where to cut text so that it is at most limit bytes: after the last blank that stands within
// it, or at limit when there is none.
std::size_t CutPosition(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  const std::size_t blank = text.rfind(' ', limit);
  return blank == std::string_view::npos || blank == 0 ? limit : blank;
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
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

std::vector<std::string> FitIntoParts(std::string_view cp1252Text) {
  if (auto pages = SplitIntoPages(cp1252Text)) return std::move(*pages);
  std::size_t limit = kMostParts * (kMessageRoom - kPrefixLength) - kCutMark.size();
  for (;;) {
    const std::size_t cut = CutPosition(cp1252Text, limit);
    std::string shorter(WithoutTrailingBlanks(cp1252Text.substr(0, cut)));
    shorter += kCutMark;
    if (auto pages = SplitIntoPages(shorter)) return std::move(*pages);
    limit = cut - 1;  // the parts' own cuts at blanks took room: try a shorter beginning
  }
}

}  // namespace kestrani
