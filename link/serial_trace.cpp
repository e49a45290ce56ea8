#include "link/serial_trace.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/diagnostic_line.h"
#include "link/trace_file.h"
#include "link/trace_format.h"

namespace kestrani {

namespace {

using Clock = std::chrono::steady_clock;

// The program's start, as near as the link can take it: read while the program is being set up,
// before main (one clock read, the only cost of a run without a trace).
const Clock::time_point kProgramStart = Clock::now();

struct Trace {
  Clock::time_point start = kProgramStart;
  std::unique_ptr<TraceFile> file;  // none: standard error
  long emptyReads = 0;
};

// The trace, made at the first call; nullptr when none is written.
Trace* ActiveTrace() {
  static const std::unique_ptr<Trace> trace = [] {
    const char* value = std::getenv("KESTRANI_TRACE");
    const TraceTarget target = TraceTargetOf(value);
    if (target == TraceTarget::kOff) return std::unique_ptr<Trace>();
    auto made = std::make_unique<Trace>();
    if (target == TraceTarget::kFile) {
      made->file = std::make_unique<TraceFile>(value);
      if (!made->file->Valid()) {
        WriteDiagnosticLine(std::string("trace: cannot open ") + value + " for appending (" +
                            made->file->Error() + "); no trace is written");
        return std::unique_ptr<Trace>();
      }
    }
    return made;
  }();
  return trace.get();
}

void WriteLine(Trace& trace, std::string_view text) {
  if (trace.file) {
    trace.file->Write(DiagnosticLine(text) + "\n");
  } else {
    WriteDiagnosticLine(text);
  }
}

void WriteStep(Trace& trace, std::string_view step) {
  const auto since =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - trace.start);
  WriteLine(trace, TraceStepLine(since, step));
}

void SayEmptyReads(Trace& trace) {
  if (trace.emptyReads == 0) return;
  const long count = trace.emptyReads;
  trace.emptyReads = 0;
  WriteStep(trace, std::to_string(count) + (count == 1 ? " read" : " reads") + " brought nothing");
}

}  // namespace

bool TraceOn() {
  return ActiveTrace() != nullptr;
}

void TraceStep(std::string_view step) {
  Trace* trace = ActiveTrace();
  if (trace == nullptr) return;
  SayEmptyReads(*trace);
  WriteStep(*trace, step);
}

void TraceBytes(const void* bytes, std::size_t count) {
  Trace* trace = ActiveTrace();
  if (trace == nullptr || bytes == nullptr) return;
  for (const std::string& line : TraceByteLines(static_cast<const unsigned char*>(bytes), count)) {
    WriteLine(*trace, line);
  }
}

void TraceRead(const void* bytes, std::int32_t count) {
  Trace* trace = ActiveTrace();
  if (trace == nullptr) return;
  if (count <= 0) {
    ++trace->emptyReads;
    return;
  }
  TraceStep("read " + std::to_string(count) + (count == 1 ? " byte" : " bytes"));
  TraceBytes(bytes, static_cast<std::size_t>(count));
}

}  // namespace kestrani
