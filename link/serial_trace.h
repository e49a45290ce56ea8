// The trace of the wire, asked for with the environment variable KESTRANI_TRACE. Internal to the
// link; both platform parts call it at every step.
//
// KESTRANI_TRACE unset or empty: no trace, and nothing is spent beyond one look at the variable
// at the first call. "1": the trace goes to standard error, one line each through
// base/diagnostic_line.h (so that it keeps the console's drawing in step). Any other value: the
// path of a file the trace is appended to (trace_file.h); when it cannot be opened, one line on
// standard error says so and the link works on without a trace.
//
// TraceOn tells whether a trace is written; callers build a step's text only then. TraceStep
// writes one line: the milliseconds since the program started and the step. TraceBytes writes bytes
// sent or received after their step (trace_format.h: hex and a printable column, never a byte
// as itself). TraceRead is a read's step: a read with data gets its line and its bytes; reads
// that bring nothing are only counted, and the count is said before the next line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrani {

bool TraceOn();
void TraceStep(std::string_view step);
void TraceBytes(const void* bytes, std::size_t count);
void TraceRead(const void* bytes, std::int32_t count);

}  // namespace kestrani
