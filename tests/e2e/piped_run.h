// A program run with its standard output a pipe: the exact bytes it printed and its exit status.
//
// Standard input is a pipe that gets `input` and is then closed, or /dev/null when there is none;
// with `inputAfter` the input is held back until standard output holds that text.
// Standard error is caught apart, so `output` holds only what went to standard output. The
// environment is built as for every child (process.h). A program still running at the deadline
// is stopped and the result says so (timedOut, status 128 + SIGTERM or SIGKILL). Its processor
// time is what the children reaped during the run used, so no other child may end meanwhile.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace e2e {

struct PipedOptions {
  Environment env;
  std::string lang = "C.UTF-8";
  std::optional<std::string> input;  // standard input; /dev/null when absent
  std::string inputAfter;            // the text on standard output that lets the input go
  Duration timeout = kDeadline;
};

struct PipedResult {
  std::string output;  // standard output, byte for byte
  std::string errors;  // standard error
  int status = -1;     // exit status (process.h)
  bool timedOut = false;
  double processorSeconds = 0;  // user and system time of the program (and its children)
};

PipedResult RunPiped(const std::string& program, const std::vector<std::string>& args,
                     const PipedOptions& options = {});

}  // namespace e2e
