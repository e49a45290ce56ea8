#include "gateway/config/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/unique_fd.h"

namespace kestrani {

namespace {

constexpr std::size_t kLongestTokenLine = 4096;

bool Refuse(const std::string& path, const std::string& why, std::string& reason) {
  reason = path + ": " + why;
  return false;
}

// The mode as chmod(1) writes it: "0644".
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The bytes up to the first line end (or the bound); false when a read fails.
bool ReadFirstLine(int fd, std::string& line) {
  char buffer[512];
  while (line.size() <= kLongestTokenLine) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
    if (line.find('\n') != std::string::npos) break;
  }
  line.erase(std::min(line.find('\n'), line.size()));
  return true;
}

}  // namespace

bool ReadTokenFile(const std::string& path, std::string& token, std::string& reason) {
  token.clear();
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid())
    return Refuse(path, std::string("cannot be read: ") + std::strerror(errno), reason);
  struct stat facts {};
  if (::fstat(fd.Get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
    return Refuse(path, "is not a regular file", reason);
  }
  if ((facts.st_mode & 077) != 0) {
    return Refuse(path,
                  "has mode " + ModeText(facts.st_mode) +
                      ": its group and others may have no access (chmod 600)",
                  reason);
  }
  std::string line;
  if (!ReadFirstLine(fd.Get(), line)) return Refuse(path, "cannot be read to its end", reason);
  if (line.size() > kLongestTokenLine) return Refuse(path, "its first line is too long", reason);
  line.erase(line.find_last_not_of(" \t\r") + 1);
  if (line.empty()) return Refuse(path, "holds no token on its first line", reason);
  token = std::move(line);
  return true;
}

}  // namespace kestrani
