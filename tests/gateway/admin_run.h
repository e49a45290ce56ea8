// An administrator's command of kestranid run in the test's process, as kestranid runs it: its
// two descriptors are files of the test's folder, read back whole when it has returned.
#pragma once

#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace kestrani {

struct AdminRun {
  int status = -1;
  std::string out;
  std::string err;
};

// command gets the descriptors for standard output and standard error and gives the status.
AdminRun RunAdminCommand(const TempDir& dir,
                         const std::function<int(int outFd, int errFd)>& command);

}  // namespace kestrani
