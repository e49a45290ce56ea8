#include "app/answer_bound.h"

#include <cstdio>
#include <cstdlib>

#include "base/decimal_text.h"
#include "base/diagnostic_line.h"

namespace kestrani {

std::optional<std::int32_t> ParseAnswerBound(std::string_view text) {
  constexpr std::size_t kMostDigits = 6;
  const std::optional<std::uint64_t> value = ParseDecimal(text, kMostAnswerBoundMs, kMostDigits);
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::string RefusedAnswerBoundReason(std::string_view text, std::int32_t defaultMs) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  std::string reason = "KESTRANI_ANSWER_WAIT=\"" + shown +
                       "\" is not a number of milliseconds from 0 to " +
                       std::to_string(kMostAnswerBoundMs) + "; ";
  if (defaultMs == kNoAnswerBound) return reason + "the wait has no bound";
  return reason + "waiting " + std::to_string(defaultMs) + " ms";
}

std::int32_t AnswerBound(bool inputInteractive) {
  const std::int32_t defaultMs = inputInteractive ? kNoAnswerBound : kPipedAnswerBoundMs;
  const char* setting = std::getenv("KESTRANI_ANSWER_WAIT");
  if (setting == nullptr || *setting == '\0') return defaultMs;
  const std::optional<std::int32_t> asked = ParseAnswerBound(setting);
  if (asked) return *asked;
  WriteDiagnosticLine(RefusedAnswerBoundReason(setting, defaultMs));
  return defaultMs;
}

}  // namespace kestrani
