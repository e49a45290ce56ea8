/*
 * Implements LineClient over a connected stream socket. Send writes all the bytes in one call.
 * Line keeps whatever arrives in pending_ and hands out one CR LF line at a time before a
 * deadline. Reply skips continuation lines, and Ask sends one line and then waits for the reply.
 * ConnectToLocal opens such a socket to a Unix socket path.
 */
#include "tests/support/line_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "tests/support/loopback.h"

namespace kestrani {

LineClient::LineClient(std::uint16_t port, int waitMs)
    : fd_(ConnectToLoopback(port)), waitMs_(waitMs) {}

bool LineClient::Send(const std::string& bytes) {
  // MSG_NOSIGNAL makes a write to a closed peer fail here instead of raising SIGPIPE in the test
  // process.
  return send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

std::string LineClient::Line(int waitMs) {
  if (waitMs <= 0) waitMs = waitMs_;
  // One deadline covers the whole call: each poll waits only for the time left, so several partial
  // reads still end within waitMs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto end = pending_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 2);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd_.Get(), POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      return "<timeout>";
    }
    char buffer[4096];
    const ssize_t got = read(fd_.Get(), buffer, sizeof buffer);
    if (got <= 0) return "<closed>";
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string LineClient::Reply(int waitMs) {
  for (;;) {
    std::string line = Line(waitMs);
    // A line of four or more characters with '-' as its fourth character, such as "250-SIZE", is a
    // continuation. Anything else ends the reply, including "<timeout>" and "<closed>".
    if (line.size() < 4 || line[3] != '-') return line;
  }
}

std::string LineClient::Ask(const std::string& line) {
  Send(line + "\r\n");
  return Reply();
}

UniqueFd ConnectToLocal(const std::string& path) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (!fd.Valid() ||
      connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return UniqueFd();
  }
  return fd;
}

}  // namespace kestrani
