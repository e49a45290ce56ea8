#include "gateway/listener/socket_path.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/unique_fd.h"

namespace kestrani {

namespace {

std::string ErrorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The errno of a connect to the socket at path that does not wait (0: it was taken).
int ProbeConnect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!probe.Valid()) return errno;
  const int result = connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address),
                             static_cast<socklen_t>(sizeof address));
  return result == 0 ? 0 : errno;
}

bool RemoveLeftover(const std::string& path, std::string& reason) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  reason = "cannot remove the socket a run before left there: " + ErrorText(errno);
  return false;
}

}  // namespace

bool FreeSocketPath(const std::string& path, std::string& reason) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;
    reason = "cannot look at what is there: " + ErrorText(errno);
    return false;
  }
  if (!S_ISSOCK(status.st_mode)) {
    reason = "a file that is not a socket is there; it is left as it is";
    return false;
  }
  const int error = ProbeConnect(path);
  if (error == ECONNREFUSED) return RemoveLeftover(path, reason);
  if (error == ENOENT) return true;  // gone since the look
  if (error == 0 || error == EAGAIN || error == EINPROGRESS) {
    reason = "in use: another process listens on it";
    return false;
  }
  reason = "cannot tell whether another process listens on it: " + ErrorText(error);
  return false;
}

}  // namespace kestrani
