#include "tests/gateway_e2e/snpp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace gateway_e2e {
namespace {

int ReplyCode(const std::string& line) {
  if (line.size() < 4) return 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
  }
  return line[3] == ' ' || line[3] == '\r' ? std::stoi(line.substr(0, 3)) : 0;
}

sockaddr_in Ipv4(const std::string& address, int port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr);
  return socketAddress;
}

}  // namespace

SnppSocket::SnppSocket(int port, const std::string& from) {
  kestrani::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return;
  if (!from.empty()) {
    const sockaddr_in source = Ipv4(from, 0);
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) return;
  }
  const sockaddr_in gateway = Ipv4("127.0.0.1", port);
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&gateway), sizeof gateway) == 0) {
    fd_ = std::move(fd);
  }
}

bool SnppSocket::Send(std::string_view bytes) {
  while (!bytes.empty() && fd_.Valid()) {
    const ssize_t sent = send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return bytes.empty();
}

bool SnppSocket::SendWithin(std::string_view bytes, Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!bytes.empty() && fd_.Valid()) {
    const auto left =
        std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    pollfd watch{fd_.Get(), POLLOUT, 0};
    if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t sent = send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return bytes.empty();
}

bool SnppSocket::Fill(std::chrono::steady_clock::time_point deadline, bool& timedOut) {
  const auto left =
      std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
  pollfd watch{fd_.Get(), POLLIN, 0};
  if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
    timedOut = true;
    return true;
  }
  char buffer[4096];
  const ssize_t got = recv(fd_.Get(), buffer, sizeof buffer, 0);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) return false;
  pending_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

SnppReply SnppSocket::ReadReply(Duration timeout) {
  SnppReply reply;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fd_.Valid()) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      const std::string line = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
      reply.text += line;
      reply.code = ReplyCode(line);
      if (reply.code != 0) {
        reply.last = line;
        return reply;
      }
      continue;
    }
    bool timedOut = false;
    if (!Fill(deadline, timedOut)) {
      reply.closed = true;
      break;
    }
    if (timedOut) break;
  }
  reply.code = -1;
  return reply;
}

SnppReply SnppSocket::Command(std::string_view line, Duration timeout) {
  if (!Send(std::string(line) + "\r\n")) {
    SnppReply reply = ReadReply(Duration{1000});  // an answer the gateway gave before it closed
    reply.closed = true;
    return reply;
  }
  return ReadReply(timeout);
}

bool SnppSocket::Closed(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fd_.Valid()) {
    pending_.clear();
    bool timedOut = false;
    if (!Fill(deadline, timedOut)) return true;
    if (timedOut) return false;
  }
  return true;
}

bool SnppSocket::Reset(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fd_.Valid()) {
    const auto left =
        std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    pollfd watch{fd_.Get(), 0, 0};  // POLLERR and POLLHUP are reported whatever is asked for
    const int ready = left.count() <= 0 ? 0 : poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if ((watch.revents & (POLLERR | POLLHUP)) != 0) return true;
  }
  return true;
}

std::vector<std::int64_t> PageIds(const std::string& reply) {
  std::vector<std::int64_t> ids;
  bool inNumber = false;
  for (std::size_t i = 4; i < reply.size(); ++i) {
    const bool digit = reply[i] >= '0' && reply[i] <= '9';
    if (digit && !inNumber) ids.push_back(0);
    if (digit) ids.back() = ids.back() * 10 + (reply[i] - '0');
    inNumber = digit;
  }
  return ids;
}

}  // namespace gateway_e2e
