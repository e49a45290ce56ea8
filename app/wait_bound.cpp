#include "app/wait_bound.h"

#include <cstdio>
#include <cstdlib>

#include "base/decimal_text.h"
#include "base/diagnostic_line.h"

namespace kestrani {

namespace {

// The bound the variable sets, or defaultMs when it is unset, empty or refused.
std::int32_t BoundOf(const char* variable, std::int32_t defaultMs) {
  const char* setting = std::getenv(variable);
  if (setting == nullptr || *setting == '\0') return defaultMs;
  const std::optional<std::int32_t> asked = ParseWaitBound(setting);
  if (asked) return *asked;
  WriteDiagnosticLine(RefusedWaitBoundReason(variable, setting, defaultMs));
  return defaultMs;
}

}  // namespace

std::optional<std::int32_t> ParseWaitBound(std::string_view text) {
  constexpr std::size_t kMostDigits = 6;
  const std::optional<std::uint64_t> value = ParseDecimal(text, kMostWaitBoundMs, kMostDigits);
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::string RefusedWaitBoundReason(std::string_view variable, std::string_view text,
                                   std::int32_t defaultMs) {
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
  std::string reason = std::string(variable) + "=\"" + shown +
                       "\" is not a number of milliseconds from 0 to " +
                       std::to_string(kMostWaitBoundMs) + "; ";
  if (defaultMs == kNoAnswerBound) return reason + "the wait has no bound";
  if (defaultMs == 0) return reason + "no wait";
  return reason + "waiting " + std::to_string(defaultMs) + " ms";
}

std::int32_t AnswerBound(bool inputInteractive) {
  return BoundOf("KESTRANI_ANSWER_WAIT", inputInteractive ? kNoAnswerBound : kPipedAnswerBoundMs);
}

std::int32_t PortWaitBound(bool inputInteractive) {
  return BoundOf("KESTRANI_PORT_WAIT", inputInteractive ? 0 : kPipedPortWaitMs);
}

}  // namespace kestrani
