#include "tests/e2e/piped_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

namespace e2e {
namespace {

// Both ends of a pipe, closed at the end of their scope unless handed on.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) read = ends[0], write = ends[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

// Processor seconds of the children reaped so far.
double ChildrenProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Reads what is there; false at the end of the stream.
bool Collect(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
  return got > 0 || (got < 0 && errno == EINTR);
}

// Feeds the child's input (once the output holds options.inputAfter) and collects its output and
// errors until both end or the time is up.
void Exchange(Pipe& in, Pipe& out, Pipe& err, std::string_view pending, const PipedOptions& options,
              PipedResult& result) {
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (out.read >= 0 || err.read >= 0) {
    const auto left =
        std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    if (in.write >= 0 && pending.empty()) in.closeWrite();
    const bool inputDue = result.output.find(options.inputAfter) != std::string::npos;
    pollfd watch[3] = {
        {out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {inputDue ? in.write : -1, POLLOUT, 0}};
    poll(watch, 3, static_cast<int>(left.count()));
    if (watch[0].revents != 0 && !Collect(out.read, result.output)) out.closeRead();
    if (watch[1].revents != 0 && !Collect(err.read, result.errors)) err.closeRead();
    if (watch[2].revents & (POLLERR | POLLHUP)) {
      in.closeWrite();
    } else if (watch[2].revents & POLLOUT) {
      const ssize_t written = write(in.write, pending.data(), pending.size());
      if (written > 0) pending.remove_prefix(static_cast<std::size_t>(written));
    }
  }
}

}  // namespace

PipedResult RunPiped(const std::string& program, const std::vector<std::string>& args,
                     const PipedOptions& options) {
  PipedResult result;
  const double processorBefore = ChildrenProcessorSeconds();
  Pipe out;
  Pipe err;
  Pipe in;
  const ChildImage image(program, args, options.env, options.lang);
  const bool withInput = options.input.has_value();
  const int inRead = in.read;
  const int outWrite = out.write;
  const int errWrite = err.write;
  ChildProcess child = Spawn(image, [=] {
    const int input = withInput ? inRead : open("/dev/null", O_RDONLY);
    dup2(input, 0);
    dup2(outWrite, 1);
    dup2(errWrite, 2);
  });
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  if (!withInput) in.closeWrite();
  if (child.pid() < 0) return result;

  // A child that closes its input early must not end the test with SIGPIPE.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  const std::string_view pending =
      withInput ? std::string_view(*options.input) : std::string_view();
  Exchange(in, out, err, pending, options, result);
  in.closeWrite();
  if (result.timedOut) child.stop();
  child.waitExit(result.timedOut ? kDeadline : options.timeout);
  result.status = child.status();
  result.processorSeconds = ChildrenProcessorSeconds() - processorBefore;
  sigaction(SIGPIPE, &previous, nullptr);
  return result;
}

}  // namespace e2e
