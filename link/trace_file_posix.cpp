#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/trace_file.h"

namespace kestrani {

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

}  // namespace kestrani
