// The gateway's socket on Windows: Winsock, started once for the process, a TCP connection to a
// host and port (a local socket is POSIX's), non-blocking, with WSAPoll for every wait.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "handoff/gateway_socket.h"

namespace kestrani {

namespace {

// Winsock for as long as the process runs.
class WinsockUse {
 public:
  WinsockUse() { started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~WinsockUse() {
    if (started_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool Started() const { return started_; }

 private:
  WSADATA data_{};
  bool started_ = false;
};

bool WinsockStarted() {
  static const WinsockUse use;
  return use.Started();
}

std::string ErrorText(int error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? "Winsock error " + std::to_string(error) : words;
}

bool WaitFor(SOCKET socket, short events, const Deadline& deadline) {
  WSAPOLLFD entry{};
  entry.fd = socket;
  entry.events = events;
  const int left = deadline.LeftMs();
  return WSAPoll(&entry, 1, left < 0 ? -1 : left) > 0;
}

// select rather than WSAPoll: WSAPoll does not report a connect that failed on every version of
// Windows.
bool WaitConnected(SOCKET socket, const Deadline& deadline) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  const int left = deadline.LeftMs();
  timeval limit{left / 1000, (left % 1000) * 1000};
  return select(0, nullptr, &writable, &failed, left < 0 ? nullptr : &limit) > 0;
}

int ConnectWithin(SOCKET socket, const sockaddr* address, int length, const Deadline& deadline) {
  if (connect(socket, address, length) == 0) return 0;
  const int error = WSAGetLastError();
  if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) return error;
  if (!WaitConnected(socket, deadline)) return WSAETIMEDOUT;
  int result = 0;
  int size = sizeof result;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &size) != 0) {
    return WSAGetLastError();
  }
  return result;
}

SOCKET SocketOf(std::intptr_t handle) {
  return static_cast<SOCKET>(handle);
}

// The socket address of an IP address and port (the address's text was checked when it was read,
// gateway_address.h); false when it is none.
bool NumericAddress(const GatewayAddress& address, sockaddr_storage& remote, int& length) {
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

}  // namespace

GatewaySocket::~GatewaySocket() {
  Close();
}

void GatewaySocket::Close() {
  if (socket_ != -1) closesocket(SocketOf(socket_));
  socket_ = -1;
}

bool GatewaySocket::Connect(const GatewayAddress& address, const Deadline& deadline) {
  Close();
  where_ = address.Text();
  const std::string cannot = "cannot connect to the gateway at " + where_ + ": ";
  if (address.IsLocal()) {
    failure_ = cannot + "a local socket is for POSIX systems; give HOST:PORT";
    return false;
  }
  if (!WinsockStarted()) {
    failure_ = cannot + "Winsock did not start";
    return false;
  }
  sockaddr_storage remote{};
  int length = 0;
  if (!NumericAddress(address, remote, length)) {
    failure_ = cannot + "the host is no IP address";
    return false;
  }
  const SOCKET socket = ::socket(remote.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    failure_ = cannot + ErrorText(WSAGetLastError());
    return false;
  }
  socket_ = static_cast<std::intptr_t>(socket);
  u_long nonBlocking = 1;
  const int error =
      ioctlsocket(socket, FIONBIO, &nonBlocking) == 0
          ? ConnectWithin(socket, reinterpret_cast<const sockaddr*>(&remote), length, deadline)
          : WSAGetLastError();
  if (error == 0) return true;
  Close();
  failure_ = cannot + ErrorText(error);
  return false;
}

bool GatewaySocket::Send(std::string_view bytes, const Deadline& deadline) {
  const SOCKET socket = SocketOf(socket_);
  while (!bytes.empty()) {
    const int chunk = bytes.size() > 65536 ? 65536 : static_cast<int>(bytes.size());
    const int sent = send(socket, bytes.data(), chunk, 0);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    const int error = WSAGetLastError();
    if (sent < 0 && error == WSAEWOULDBLOCK && WaitFor(socket, POLLWRNORM, deadline)) continue;
    failure_ = "the connection to the gateway at " + where_ + " failed: " + ErrorText(error);
    return false;
  }
  return true;
}

GatewaySocket::Read GatewaySocket::Receive(std::string& into, std::size_t most,
                                           const Deadline& deadline) {
  const SOCKET socket = SocketOf(socket_);
  const std::string lost = "the connection to the gateway at " + where_ + " failed: ";
  for (;;) {
    if (!WaitFor(socket, POLLRDNORM, deadline)) {
      failure_ = lost + "no answer in time";
      return Read::kFailed;
    }
    const std::size_t before = into.size();
    const int chunk = most > 65536 ? 65536 : static_cast<int>(most);
    into.resize(before + static_cast<std::size_t>(chunk));
    const int got = recv(socket, into.data() + before, chunk, 0);
    into.resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got > 0) return Read::kData;
    if (got == 0) return Read::kClosed;
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) continue;
    failure_ = lost + ErrorText(error);
    return Read::kFailed;
  }
}

}  // namespace kestrani
