// A TCP connection to a port on 127.0.0.1, blocking, for the tests that play a server's client.
#pragma once

#include <cstdint>

#include "base/unique_fd.h"

namespace kestrani {

// The connected socket; an invalid descriptor (Get() < 0) when the connection failed.
UniqueFd ConnectToLoopback(std::uint16_t port);

}  // namespace kestrani
