/*
 * Builds and runs the child processes of the end-to-end tests. ChildImage turns the program, its
 * arguments and a filtered environment into owned strings and execve's pointer arrays before fork,
 * so the child only resets signals and calls execve. ChildProcess owns a pid and, where pidfd_open
 * exists, a descriptor that becomes readable at exit. ended() reaps without blocking, waitExit()
 * sleeps on that descriptor (or looks every 5 ms) until a deadline, and release() stops a child
 * still running before closing the descriptor.
 */
#include "tests/e2e/process.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace e2e {
namespace {

// Variables of the test's own environment that would change what the program under test does.
bool IsControlledVariable(const std::string& entry) {
  // An entry without '=' makes find return npos, so the whole entry counts as the name.
  const std::string name = entry.substr(0, entry.find('='));
  return name == "LANG" || name.rfind("LC_", 0) == 0 || name == "TERM" || name == "COLUMNS" ||
         name == "LINES" || name.rfind("KESTRANI_COM", 0) == 0 || name == "KESTRANI_TRACE";
}

void SetVariable(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  for (auto& entry : env) {
    // A starts-with test; the '=' in prefix keeps TERM from matching TERMINFO.
    if (entry.rfind(prefix, 0) == 0) {
      entry = prefix + value;
      return;
    }
  }
  env.push_back(prefix + value);
}

// The pointers point into the strings of texts, which must stay unchanged while they are used; the
// final nullptr ends the array as execve needs.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int DecodeWaitStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  // For example, a child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  // Without this call, -1 makes waitExit look again every 5 ms instead of waiting on a descriptor.
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return static_cast<int>(fd);
#endif
  (void)pid;
  return -1;
}

}  // namespace

ChildImage::ChildImage(std::string program, const std::vector<std::string>& args,
                       const Environment& extra, const std::string& lang)
    : program_(std::move(program)) {
  argvText_.push_back(program_);
  argvText_.insert(argvText_.end(), args.begin(), args.end());
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!IsControlledVariable(*entry)) envText_.emplace_back(*entry);
  }
  SetVariable(envText_, "TERM", "xterm");
  if (!lang.empty()) SetVariable(envText_, "LANG", lang);
  for (const auto& [name, value] : extra) SetVariable(envText_, name, value);
  // Built only once both vectors are final, since growing them could move the strings the pointers
  // point into.
  argv_ = Pointers(argvText_);
  envp_ = Pointers(envText_);
}

void ChildImage::exec() const {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  // Ignored signals and the signal mask survive execve, so both are reset; the calls that fail for
  // SIGKILL and SIGSTOP do no harm.
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(program_.c_str(), argv_.data(), envp_.data());
  // execve returns only on failure; only write is used after it, which is async-signal-safe.
  const char* reason = strerror(errno);
  (void)!write(2, "e2e: cannot run ", 16);
  (void)!write(2, program_.c_str(), program_.size());
  (void)!write(2, ": ", 2);
  (void)!write(2, reason, strlen(reason));
  (void)!write(2, "\n", 1);
  _exit(127);
}

ChildProcess::ChildProcess(pid_t pid) : pid_(pid) {
  if (pid_ > 0) pidfd_ = OpenProcessDescriptor(pid_);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), status_(other.status_) {
  other.pid_ = -1;
  other.pidfd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = other.pid_;
    pidfd_ = other.pidfd_;
    status_ = other.status_;
    other.pid_ = -1;
    other.pidfd_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

void ChildProcess::release() {
  // A negative status means the child was never reaped, so it is stopped rather than left running.
  if (pid_ > 0 && status_ < 0) stop();
  if (pidfd_ >= 0) close(pidfd_);
  pid_ = -1;
  pidfd_ = -1;
}

bool ChildProcess::ended() {
  if (pid_ <= 0 || status_ >= 0) return true;
  int raw = 0;
  // WNOHANG returns 0 while the child runs; once a status is kept, later calls return at the first
  // check.
  if (waitpid(pid_, &raw, WNOHANG) == pid_) status_ = DecodeWaitStatus(raw);
  return status_ >= 0;
}

bool ChildProcess::waitExit(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ended()) {
    const auto left =
        std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pidfd_ >= 0) {
      pollfd watch{pidfd_, POLLIN, 0};
      // The result is ignored: the loop checks ended() again and recomputes what is left.
      poll(&watch, 1, static_cast<int>(left.count()));
    } else {
      poll(nullptr, 0, 5);  // no process descriptor: look again shortly
    }
  }
  return true;
}

void ChildProcess::stop(Duration grace) {
  if (ended()) return;
  kill(pid_, SIGTERM);
  if (waitExit(grace)) return;
  kill(pid_, SIGKILL);
  // After SIGKILL the wait lasts up to kDeadline.
  waitExit(kDeadline);
}

std::string ProcessName(pid_t pid) {
  std::string name = ReadFileBytes("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace e2e
