// Another program that holds a device: a child process with an exclusive flock on it, from the
// constructor until the end of its scope, or until releaseAfter has passed (it then closes the
// device and lives on, so that no child of the test ends meanwhile).
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/e2e/process.h"

namespace e2e {

class FlockHolder {
 public:
  static constexpr Duration kUntilTheEnd{-1};

  explicit FlockHolder(const std::string& device, Duration releaseAfter = kUntilTheEnd);
  bool holding() const { return holding_; }
  pid_t pid() const { return child_.pid(); }

 private:
  ChildProcess child_;
  bool holding_ = false;
};

}  // namespace e2e
