// Test helpers on the program's side of the simulator's line: the device opened like a port,
// and reads that wait a bounded time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/unique_fd.h"

inline kestrani::UniqueFd OpenDevice(const std::string& device) {
  return kestrani::UniqueFd(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

inline bool WriteAll(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// The bytes of the next read that brings data, waiting at most timeout; empty when none came.
inline std::string ReadSome(int fd, std::chrono::milliseconds timeout, std::size_t most = 4096) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0 || !(p.revents & POLLIN)) return {};
  std::string bytes(most, '\0');
  const ssize_t n = read(fd, bytes.data(), most);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

// Exactly count bytes, or fewer when the line stays quiet for timeout.
inline std::string ReadBytes(int fd, std::size_t count, std::chrono::milliseconds timeout) {
  std::string bytes;
  while (bytes.size() < count) {
    const std::string more = ReadSome(fd, timeout, count - bytes.size());
    if (more.empty()) break;
    bytes += more;
  }
  return bytes;
}
