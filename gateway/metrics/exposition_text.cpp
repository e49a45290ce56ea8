#include "gateway/metrics/exposition_text.h"

#include <cstdint>

namespace kestrani {

namespace {

// Backslash and newline always; the double quote only where asked (label values).
std::string Escaped(std::string_view value, bool quote) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
  return Escaped(value, true);
}

std::string LabelPair(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + EscapeLabelValue(value) + '"';
}

void AppendFamilyHeader(std::string& text, std::string_view name, std::string_view type,
                        std::string_view help) {
  text.append("# HELP ").append(name).append(" ").append(Escaped(help, false)).append("\n");
  text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void AppendSample(std::string& text, std::string_view name, std::string_view labels,
                  std::string_view value) {
  text.append(name);
  if (!labels.empty()) text.append("{").append(labels).append("}");
  text.append(" ").append(value).append("\n");
}

std::string SecondsText(UnixMs ms) {
  // Unsigned, so that the most negative value has a magnitude too.
  const bool negative = ms < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
  std::string fraction = std::to_string(magnitude % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction;
}

}  // namespace kestrani
