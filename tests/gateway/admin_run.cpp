#include "tests/gateway/admin_run.h"

#include <fcntl.h>

#include "base/unique_fd.h"
#include "tests/e2e/process.h"

namespace kestrani {

AdminRun RunAdminCommand(const TempDir& dir,
                         const std::function<int(int outFd, int errFd)>& command) {
  AdminRun run;
  {
    const UniqueFd out(open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    const UniqueFd err(open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    run.status = command(out.Get(), err.Get());
  }
  run.out = e2e::ReadFileBytes(dir.file("out"));
  run.err = e2e::ReadFileBytes(dir.file("err"));
  return run;
}

}  // namespace kestrani
