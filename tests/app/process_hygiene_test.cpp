// The process's own protection, in a child process each: what main() relies on before the
// console and the port are opened.
#include "app/process_hygiene.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

using namespace kestrani;

namespace {

// The exit status of scenario run in a child that starts with SIGPIPE at its default action;
// -1 when the child did not exit by itself.
int InChild(const std::function<int()>& scenario) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    _exit(scenario());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool IsDevNull(int fd) {
  struct stat opened {};
  struct stat devNull {};
  return fstat(fd, &opened) == 0 && stat("/dev/null", &devNull) == 0 &&
         opened.st_rdev == devNull.st_rdev && S_ISCHR(opened.st_mode);
}

TEST(ProcessHygiene, ClosedStandardDescriptorsAreTakenByDevNull) {
  EXPECT_EQ(
      InChild([] {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        PrepareProcess();
        const int next = open("/dev/zero", O_RDONLY);  // as the port would be opened
        return IsDevNull(STDIN_FILENO) && IsDevNull(STDOUT_FILENO) && next > STDERR_FILENO ? 0 : 1;
      }),
      0);
}

TEST(ProcessHygiene, AWriteToAReaderThatHasGoneFailsInsteadOfEndingTheProcess) {
  EXPECT_EQ(InChild([] {
              int ends[2];
              if (pipe(ends) != 0) return 2;
              close(ends[0]);
              PrepareProcess();
              const bool failed = write(ends[1], "x", 1) == -1 && errno == EPIPE;
              return failed ? 0 : 1;
            }),
            0);
}

}  // namespace
