// The connection to a gateway: a stream socket to its local socket (POSIX) or to a host and port
// (TCP; Winsock on Windows), closed when the object goes.
//
// Every step waits without spinning and within the deadline it is given. None throws: a failure
// is a result, and Failure() then says why in words for the user, such as "cannot connect to the
// gateway at 127.0.0.1:444: connection refused".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/deadline.h"
#include "handoff/gateway_address.h"

namespace kestrani {

class GatewaySocket {
 public:
  enum class Read { kData, kClosed, kFailed };

  GatewaySocket() = default;
  ~GatewaySocket();
  GatewaySocket(const GatewaySocket&) = delete;
  GatewaySocket& operator=(const GatewaySocket&) = delete;

  bool Connect(const GatewayAddress& address, const Deadline& deadline);
  // Every byte, or false.
  bool Send(std::string_view bytes, const Deadline& deadline);
  // Appends what has arrived, at most most bytes, waiting until something does; kClosed at the end
  // of the stream, kFailed on an error or when the deadline passed first.
  Read Receive(std::string& into, std::size_t most, const Deadline& deadline);
  const std::string& Failure() const { return failure_; }

 private:
  void Close();

  std::intptr_t socket_ = -1;
  std::string where_;  // the address, for the reasons
  std::string failure_;
};

}  // namespace kestrani
