// A request to stop the simulator, as a descriptor that becomes readable and stays readable.
//
// Waits poll it beside the line, so every wait ends at once when a stop is requested.
// StopOnSignals() makes SIGTERM, SIGINT and SIGHUP request the stop (their handler only writes
// one byte to a pipe) and ignores SIGPIPE; tests request it with Request().
#pragma once

#include <chrono>

#include "base/unique_fd.h"

namespace kestrani {

class StopRequest {
 public:
  StopRequest();

  int Waitable() const { return readEnd_.Get(); }
  bool Requested() const;
  void Request() const;

  // Waits for the time given or until a stop is requested; true when it was requested.
  bool WaitFor(std::chrono::milliseconds time) const;

  // Routes the termination signals of the process to this request; once per process.
  void StopOnSignals() const;

 private:
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

}  // namespace kestrani
