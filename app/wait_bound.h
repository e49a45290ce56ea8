// How long the run's two waits may last: the wait for a port that another program has, and the
// answer wait.
//
// When standard input is not a terminal (a pipe, a file, /dev/null) nobody can press a key or
// try again, so both waits are bounded: the port wait by 20 seconds, or KESTRANI_PORT_WAIT
// milliseconds; the answer wait by 3 seconds, or KESTRANI_ANSWER_WAIT milliseconds. On a
// terminal the port is not waited for and the answer wait has no bound, unless the variable sets
// one. Both variables take 0 to 600000. A value that is not a plain decimal number in that range
// is refused: one line on standard error says so, and the default holds. Unset or empty means the
// default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/deadline.h"

namespace kestrani {

constexpr std::int32_t kNoAnswerBound = kNoTimeLimit;
constexpr std::int32_t kPipedAnswerBoundMs = 3000;
constexpr std::int32_t kPipedPortWaitMs = 20000;
constexpr std::int32_t kMostWaitBoundMs = 600000;

// The milliseconds a setting's text asks for; nothing when it is not a plain decimal number from
// 0 to 600000.
std::optional<std::int32_t> ParseWaitBound(std::string_view text);

// The reason for a refused text of the variable, as WriteDiagnosticLine takes it
// (base/diagnostic_line.h); unprintable bytes are shown as \xNN, so that the value cannot reach
// the terminal as control bytes.
std::string RefusedWaitBoundReason(std::string_view variable, std::string_view text,
                                   std::int32_t defaultMs);

// The bounds of this run in milliseconds, kNoAnswerBound for none; each reports a refused
// setting.
std::int32_t AnswerBound(bool inputInteractive);
std::int32_t PortWaitBound(bool inputInteractive);

}  // namespace kestrani
