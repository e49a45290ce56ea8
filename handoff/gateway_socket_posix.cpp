// The gateway's socket on POSIX: AF_UNIX for a local socket, a non-blocking connect to an IP
// address and port; poll for every wait, MSG_NOSIGNAL so that a gateway that went away
// is an error and no signal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "handoff/gateway_socket.h"

namespace kestrani {

namespace {

std::string ErrorText(int error) {
  return std::strerror(error);
}

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

// Waits until fd is ready for events or the deadline; false when it passed first.
bool WaitFor(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, deadline.LeftMs());
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Connects the non-blocking fd; 0 or the error.
int ConnectWithin(int fd, const sockaddr* address, socklen_t length, const Deadline& deadline) {
  if (connect(fd, address, length) == 0) return 0;
  if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR) return errno;
  if (!WaitFor(fd, POLLOUT, deadline)) return ETIMEDOUT;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// The socket address of an IP address and port (the address's text was checked when it was read,
// gateway_address.h); false when it is none.
bool NumericAddress(const GatewayAddress& address, sockaddr_storage& remote, socklen_t& length) {
  const auto port = static_cast<unsigned short>(std::stoi(address.port));
  const std::string host = address.host == "localhost" ? "127.0.0.1" : address.host;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&remote);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&remote);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// The socket address of the gateway: its local socket, or its IP address and port; false and why
// when it has none.
bool SocketAddressOf(const GatewayAddress& address, sockaddr_storage& remote, socklen_t& length,
                     std::string& why) {
  if (!address.IsLocal()) {
    if (NumericAddress(address, remote, length)) return true;
    why = "the host is no IP address";
    return false;
  }
  auto* local = reinterpret_cast<sockaddr_un*>(&remote);
  if (address.socketPath.size() >= sizeof local->sun_path) {
    why = "the path is too long for a socket";
    return false;
  }
  local->sun_family = AF_UNIX;
  std::memcpy(local->sun_path, address.socketPath.c_str(), address.socketPath.size() + 1);
  length = sizeof(sockaddr_un);
  return true;
}

}  // namespace

GatewaySocket::~GatewaySocket() {
  Close();
}

void GatewaySocket::Close() {
  if (socket_ >= 0) close(static_cast<int>(socket_));
  socket_ = -1;
}

bool GatewaySocket::Connect(const GatewayAddress& address, const Deadline& deadline) {
  Close();
  where_ = address.Text();
  const std::string cannot = "cannot connect to the gateway at " + where_ + ": ";
  sockaddr_storage remote{};
  socklen_t length = 0;
  std::string why;
  if (!SocketAddressOf(address, remote, length, why)) {
    failure_ = cannot + why;
    return false;
  }
  const int fd = socket(remote.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failure_ = cannot + ErrorText(errno);
    return false;
  }
  socket_ = fd;
  const int error =
      SetNonBlocking(fd)
          ? ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&remote), length, deadline)
          : errno;
  if (error == 0) return true;
  Close();
  failure_ = cannot + ErrorText(error);
  return false;
}

bool GatewaySocket::Send(std::string_view bytes, const Deadline& deadline) {
  const int fd = static_cast<int>(socket_);
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline)) {
      continue;
    }
    failure_ = "the connection to the gateway at " + where_ +
               " failed: " + (sent < 0 && errno != EAGAIN ? ErrorText(errno) : "it took no more");
    return false;
  }
  return true;
}

GatewaySocket::Read GatewaySocket::Receive(std::string& into, std::size_t most,
                                           const Deadline& deadline) {
  const int fd = static_cast<int>(socket_);
  const std::string lost = "the connection to the gateway at " + where_ + " failed: ";
  for (;;) {
    if (!WaitFor(fd, POLLIN, deadline)) {
      failure_ = lost + "no answer in time";
      return Read::kFailed;
    }
    const std::size_t before = into.size();
    into.resize(before + most);
    const ssize_t got = recv(fd, into.data() + before, most, 0);
    into.resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got > 0) return Read::kData;
    if (got == 0) return Read::kClosed;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    failure_ = lost + ErrorText(errno);
    return Read::kFailed;
  }
}

}  // namespace kestrani
