// A pseudo-terminal that sends back every byte it receives: the far end of the serial link tests
// that run under Wine. Native Linux program, built in the native build (build/tests/win/pty_echo).
//
// Usage: pty_echo --link PATH [--seconds N]
// Prints "device: /dev/pts/N" as its first line, makes PATH a symlink to that device, and echoes
// until it is terminated or N seconds (default 300) have passed. It keeps the device side open
// itself, so a client closing its end does not hang the line up between tests.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/pty_pair.h"

namespace {

struct Options {
  std::string link;
  int seconds = 300;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--link") == 0) {
      options.link = argv[i + 1];
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      options.seconds = std::atoi(argv[i + 1]);
    } else {
      return false;
    }
  }
  return !options.link.empty() && argc % 2 == 1;
}

void Echo(int master, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 200) <= 0) continue;
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) continue;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(master, buffer + done, static_cast<size_t>(got - done));
      if (put <= 0) break;
      done += put;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: pty_echo --link PATH [--seconds N]\n");
    return 2;
  }
  const PtyPair pty = OpenPtyPair();
  termios raw{};
  if (!pty.Valid() || tcgetattr(pty.slave.Get(), &raw) != 0) {
    std::perror("pty_echo: pseudo-terminal");
    return 1;
  }
  cfmakeraw(&raw);  // no echo or line editing by the line discipline before the client sets it
  tcsetattr(pty.slave.Get(), TCSANOW, &raw);
  const std::string& device = pty.device;
  unlink(options.link.c_str());
  if (symlink(device.c_str(), options.link.c_str()) != 0) {
    std::perror("pty_echo: symlink");
    return 1;
  }
  std::printf("device: %s\n", device.c_str());
  std::fflush(stdout);
  Echo(pty.master.Get(), options.seconds);
  unlink(options.link.c_str());
  return 0;
}
