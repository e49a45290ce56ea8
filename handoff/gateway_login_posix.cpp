// The login file on POSIX: checked on the open
// descriptor (so the file checked is the file read), at most kMostLoginBytes read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/unique_fd.h"
#include "handoff/gateway_login.h"

namespace kestrani {

namespace {

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why the file may not hold a password; empty when it may.
std::string AccessProblem(const struct stat& facts) {
  if (!S_ISREG(facts.st_mode)) return "is no regular file";
  if (facts.st_uid != geteuid()) return "belongs to another user";
  if ((facts.st_mode & 077) != 0) {
    return "may be read or written by others than its owner (mode " + ModeText(facts.st_mode) +
           "): make it 0600";
  }
  return {};
}

}  // namespace

std::optional<GatewayLogin> ReadGatewayLogin(std::string& reason) {
  reason.clear();
  const char* path = std::getenv(kLoginVariable);
  if (path == nullptr || *path == '\0') return std::nullopt;
  const std::string subject = LoginFileSubject(path);
  const UniqueFd file(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.Valid()) {
    reason = subject + "cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat facts {};
  if (fstat(file.Get(), &facts) != 0) {
    reason = subject + "cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  const std::string problem = AccessProblem(facts);
  if (!problem.empty()) {
    reason = subject + problem;
    return std::nullopt;
  }
  std::string text(kMostLoginBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t more = read(file.Get(), text.data() + got, text.size() - got);
    if (more == 0) break;
    if (more < 0 && errno == EINTR) continue;
    if (more < 0) {
      reason = subject + "cannot be read: " + std::strerror(errno);
      return std::nullopt;
    }
    got += static_cast<std::size_t>(more);
  }
  text.resize(got);
  return LoginOfFileText(path, text, reason);
}

}  // namespace kestrani
