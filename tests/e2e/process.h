// Child processes for the end-to-end tests: how a program under test is started and waited for.
//
// ChildImage holds everything execve needs, built before fork so that the child only calls
// async-signal-safe functions. The environment is the test process's own minus every variable
// that would change what the program does (LANG, LC_*, TERM, COLUMNS, LINES, KESTRANI_COM*,
// KESTRANI_TRACE), then TERM=xterm, then LANG (C.UTF-8 unless the caller gives another; empty
// leaves it unset), then the caller's extra variables, each replacing one of the same name.
//
// ChildProcess owns a started child: waitExit() blocks (without spinning) until it ends or the
// deadline passes; the destructor ends a child still running (SIGTERM, then SIGKILL) and reaps it.
// Exit status: the exit code, or 128 + the signal number when a signal ended it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using Duration = std::chrono::milliseconds;

// Deadline of every wait: generous, so that a slow machine never turns a pass into a failure.
constexpr Duration kDeadline{10000};

// Extra environment variables, name and value.
using Environment = std::vector<std::pair<std::string, std::string>>;

class ChildImage {
 public:
  ChildImage(std::string program, const std::vector<std::string>& args, const Environment& extra,
             const std::string& lang);

  // In the forked child: default signal handling, then execve. On failure reports on fd 2 and
  // ends with status 127.
  [[noreturn]] void exec() const;

  const std::string& program() const { return program_; }

 private:
  std::string program_;
  std::vector<std::string> argvText_;
  std::vector<std::string> envText_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Readable once the child has ended; -1 where the system offers no process descriptor.
  int exitDescriptor() const { return pidfd_; }

  // True once the child has ended; reaps it and keeps its status.
  bool ended();
  // Waits for the end at most `timeout`; true when the child has ended.
  bool waitExit(Duration timeout);
  // The exit status once ended (see above); -1 while running.
  int status() const { return status_; }

  // Sends SIGTERM, waits up to `grace`, then SIGKILL; reaps the child.
  void stop(Duration grace = Duration{2000});

 private:
  void release();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int status_ = -1;
};

// Forks and runs `image` in the child after `inChild` (which may only make async-signal-safe
// calls). Returns the child; pid -1 when fork failed.
template <typename InChild>
ChildProcess Spawn(const ChildImage& image, InChild inChild);

// Reads a whole file; empty when it is missing.
std::string ReadFileBytes(const std::string& path);

// The name the system gives a process (/proc/<pid>/comm); empty when it cannot be read.
std::string ProcessName(pid_t pid);

}  // namespace e2e

#include <unistd.h>

namespace e2e {

template <typename InChild>
ChildProcess Spawn(const ChildImage& image, InChild inChild) {
  const pid_t pid = fork();
  if (pid == 0) {
    inChild();
    image.exec();
  }
  return ChildProcess(pid);
}

}  // namespace e2e
