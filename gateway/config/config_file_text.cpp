#include "gateway/config/config_file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace kestrani {

namespace {

FileTextResult Failed(std::string& text, const std::string& why) {
  text = why;
  return FileTextResult::kFailed;
}

// Reads to the end; false when a read fails or the file passes the bound.
bool ReadAll(int fd, std::string& text) {
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kLongestConfigFile) return false;
  }
}

}  // namespace

FileTextResult ReadConfigFileText(const std::string& path, std::string& text) {
  text.clear();
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid() && errno == ENOENT) return FileTextResult::kMissing;
  if (!fd.Valid()) return Failed(text, std::string("cannot be read: ") + std::strerror(errno));
  struct stat facts {};
  if (::fstat(fd.Get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
    return Failed(text, "is not a regular file");
  }
  if (!ReadAll(fd.Get(), text)) {
    const bool tooLong = text.size() > kLongestConfigFile;
    return Failed(text, tooLong ? "is longer than 1 MiB" : "cannot be read to its end");
  }
  return FileTextResult::kRead;
}

}  // namespace kestrani
