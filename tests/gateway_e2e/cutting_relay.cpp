/*
 * Relays loopback TCP connections from a listener on a free port to an upstream port that is asked
 * for again at each connection, one connection at a time on the relay's own thread. Serve waits on
 * the stop eventfd and the listener, and hands each accepted client to Relay. Relay moves bytes
 * both ways through Pass until one side ends. Client bytes that hold the marker arm the relay;
 * then the first upstream reply, or the moment set from cutAfter_, calls Cut. Only cut_ is atomic,
 * while armed_ and cutAt_ are used on the relay thread alone.
 */
#include "tests/gateway_e2e/cutting_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace gateway_e2e {
namespace {

// Port 0 lets bind pick a free port, which the constructor reads back with getsockname.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

kestrani::UniqueFd Connect(int port) {
  kestrani::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = Loopback(port);
  if (!fd.Valid() ||
      connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // An invalid fd on either failure makes Relay drop the client at once.
    return {};
  }
  return fd;
}

bool SendAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    // EINTR retries; zero or any other error gives false, and MSG_NOSIGNAL turns a closed peer
    // into an error rather than SIGPIPE.
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

CuttingRelay::CuttingRelay(std::function<int()> upstreamPort, std::string marker,
                           std::optional<std::chrono::milliseconds> cutAfter,
                           std::function<void()> action)
    : upstreamPort_(std::move(upstreamPort)),
      marker_(std::move(marker)),
      cutAfter_(cutAfter),
      action_(std::move(action)),
      listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      stop_(eventfd(0, EFD_CLOEXEC)) {
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (!listener_.Valid() ||
      bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      listen(listener_.Get(), 16) != 0 ||
      getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // On failure port_ stays 0 and no thread starts, so the destructor skips the join.
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

CuttingRelay::~CuttingRelay() {
  const std::uint64_t one = 1;
  if (write(stop_.Get(), &one, sizeof one) < 0) {
    // The thread then ends at its next wait's timeout.
  }
  if (thread_.joinable()) thread_.join();
}

void CuttingRelay::Serve() {
  for (;;) {
    pollfd watch[2] = {{stop_.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
    if (poll(watch, 2, 1000) < 0 && errno != EINTR) return;
    if ((watch[0].revents & POLLIN) != 0) return;
    // A timeout or EINTR leaves revents at zero, so the loop simply waits again.
    if ((watch[1].revents & POLLIN) == 0) continue;
    const kestrani::UniqueFd client(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    // Relay blocks until this connection ends; further clients wait in the listen backlog of 16.
    if (client.Valid()) Relay(client);
  }
}

void CuttingRelay::Relay(const kestrani::UniqueFd& client) {
  const kestrani::UniqueFd upstream = Connect(upstreamPort_());
  if (!upstream.Valid()) return;
  for (;;) {
    pollfd watch[3] = {
        {stop_.Get(), POLLIN, 0}, {client.Get(), POLLIN, 0}, {upstream.Get(), POLLIN, 0}};
    if (poll(watch, 3, WaitMs()) < 0 && errno != EINTR) return;
    if ((watch[0].revents & POLLIN) != 0) return;
    // Checked before passing data, so a due cut wins over bytes that arrived at the same moment.
    if (cutAt_ && Clock::now() >= *cutAt_) {
      Cut();
      return;
    }
    if (watch[1].revents != 0 && !Pass(client, upstream, true)) return;
    if (watch[2].revents != 0 && !Pass(upstream, client, false)) return;
  }
}

int CuttingRelay::WaitMs() const {
  if (!cutAt_) return 1000;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*cutAt_ - Clock::now());
  // For example, 250 ms left gives 250; a past moment gives 0, so poll returns at once.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

void CuttingRelay::Cut() {
  action_();
  cut_ = true;
  armed_ = false;
  cutAt_.reset();
}

bool CuttingRelay::Pass(const kestrani::UniqueFd& from, const kestrani::UniqueFd& to,
                        bool fromClient) {
  char buffer[16384];
  const ssize_t got = recv(from.Get(), buffer, sizeof buffer, 0);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) return false;
  const std::string_view bytes(buffer, static_cast<std::size_t>(got));
  if (!fromClient && armed_) {  // the answer to the marked request: held back
    Cut();
    return false;
  }
  if (!SendAll(to.Get(), buffer, bytes.size())) return false;
  // cut_ and armed_ stop any later request from arming; a marker split across two recv calls is
  // not found.
  if (fromClient && !cut_ && !armed_ && bytes.find(marker_) != std::string_view::npos) {
    armed_ = true;
    // Without cutAfter_, cutAt_ stays empty and only the reply triggers the cut.
    if (cutAfter_) cutAt_ = Clock::now() + *cutAfter_;
  }
  return true;
}

}  // namespace gateway_e2e
