/*
 * Points a symbolic link at the device and remembers the link it replaced. Create inspects the
 * path with lstat and swaps the new link in with PointLink. The destructor reads the link back
 * first, so it restores or removes only a link still aimed at the device.
 */
#include "sim/device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kestrani {

namespace {

std::optional<std::string> LinkTarget(const std::string& path) {
  std::array<char, 4096> target{};
  const ssize_t n = readlink(path.c_str(), target.data(), target.size());
  // A target that fills the whole buffer may have been cut short, so it counts as unreadable.
  if (n < 0 || static_cast<std::size_t>(n) == target.size()) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(n));
}

// Makes path a symbolic link to target in one step, replacing a link that is there.
bool PointLink(const std::string& path, const std::string& target) {
  // The link is made under a name carrying the process id and then renamed over path, which
  // replaces an existing link in one step. A leftover of that name is removed first.
  const std::string temporary = path + ".kestrani-sim." + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) return false;
  if (rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace

std::optional<DeviceLink> DeviceLink::Create(const std::string& path, const std::string& device,
                                             std::string& error) {
  std::string previous;
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    const std::optional<std::string> target =
        S_ISLNK(info.st_mode) ? LinkTarget(path) : std::nullopt;
    if (!target) {
      error = path + " exists and is not a symbolic link";
      return std::nullopt;
    }
    previous = *target;
  } else if (errno != ENOENT) {
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!PointLink(path, device)) {
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return DeviceLink(path, device, previous);
}

DeviceLink::DeviceLink(DeviceLink&& other) noexcept
    : path_(std::move(other.path_)),
      device_(std::move(other.device_)),
      previous_(std::move(other.previous_)) {
  // The emptied path makes the moved-from object's destructor do nothing.
  other.path_.clear();
}

DeviceLink::~DeviceLink() {
  if (path_.empty() || LinkTarget(path_) != device_) return;
  // With no earlier link, or when restoring it fails, the link is removed.
  if (previous_.empty() || !PointLink(path_, previous_)) unlink(path_.c_str());
}

}  // namespace kestrani
