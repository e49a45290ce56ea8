#include "tests/gateway/local_client.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace kestrani {

namespace {

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

}  // namespace

UniqueFd BindLocal(const std::string& path, bool listening) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = AddressOf(path);
  if (!fd.Valid() ||
      bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (listening && listen(fd.Get(), 4) != 0)) {
    return UniqueFd();
  }
  return fd;
}

SocketGroup GroupForSockets() {
  std::vector<char> buffer(std::size_t{64} * 1024);
  group entry{};
  group* found = nullptr;
  if (geteuid() == 0) {
    for (const char* name : {"nogroup", "daemon", "dialout"}) {
      if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
          found->gr_gid != getegid()) {
        return {found->gr_name, found->gr_gid};
      }
    }
  }
  if (getgrgid_r(getegid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return {found->gr_name, found->gr_gid};
  }
  return {};
}

}  // namespace kestrani
