#include "tests/gateway_e2e/small_file_system.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/unique_fd.h"

namespace gateway_e2e {

SmallFileSystem::SmallFileSystem(std::string path, const char* size) : path_(std::move(path)) {
  mkdir(path_.c_str(), 0700);
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, size) == 0;
  if (!mounted_) error_ = std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

void FillUp(const std::string& file) {
  const kestrani::UniqueFd fd(open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const std::string chunk(std::size_t{64} * 1024, 'f');
  for (std::size_t size = chunk.size(); size > 0 && fd.Valid(); size /= 2) {
    while (write(fd.Get(), chunk.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
}

}  // namespace gateway_e2e
