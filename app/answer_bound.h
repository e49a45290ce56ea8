// How long the answer wait may last.
//
// When standard input is not a terminal (a pipe, a file, /dev/null) nobody can press a key, so
// the wait is bounded: 3 seconds, or KESTRANI_ANSWER_WAIT milliseconds (0 to 600000). On a
// terminal the wait has no bound unless KESTRANI_ANSWER_WAIT sets one. A value that is not a
// plain decimal number in that range is refused: one line on standard error says so, and the
// default holds. Unset or empty means the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/deadline.h"

namespace kestrani {

constexpr std::int32_t kNoAnswerBound = kNoTimeLimit;
constexpr std::int32_t kPipedAnswerBoundMs = 3000;
constexpr std::int32_t kMostAnswerBoundMs = 600000;

// The milliseconds a KESTRANI_ANSWER_WAIT text asks for; nothing when it is not a plain decimal
// number from 0 to 600000.
std::optional<std::int32_t> ParseAnswerBound(std::string_view text);

// The reason for a refused text, as WriteDiagnosticLine takes it (base/diagnostic_line.h);
// unprintable bytes are shown as \xNN, so that the value cannot reach the terminal as control
// bytes.
std::string RefusedAnswerBoundReason(std::string_view text, std::int32_t defaultMs);

// The bound of this run in milliseconds, kNoAnswerBound for none; reports a refused setting.
std::int32_t AnswerBound(bool inputInteractive);

}  // namespace kestrani
