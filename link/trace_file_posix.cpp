#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/trace_file.h"

TraceFile::TraceFile(const std::string& path) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return;
  }
  handle_ = fd;
}

TraceFile::~TraceFile() {
  if (Valid()) close(static_cast<int>(handle_));
}

void TraceFile::Write(std::string_view bytes) {
  if (!Valid()) return;
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}
