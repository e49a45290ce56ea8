// Local (Unix stream) sockets for the tests that play a client of the gateway's local socket, or
// put a socket at its path before it starts: blocking, each descriptor owned.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/unique_fd.h"
#include "tests/support/line_client.h"  // ConnectToLocal

namespace kestrani {

// A socket bound at path, listening when listening is true (else as a run that was killed leaves
// it once it is closed); an invalid descriptor when it failed.
UniqueFd BindLocal(const std::string& path, bool listening);

// A group the tests may give a socket's file: the user's own primary group; run as root, another
// group of the system where there is one, so that the group is seen to be set and not merely the
// one every new file of the user gets.
struct SocketGroup {
  std::string name;
  gid_t id = 0;
};
SocketGroup GroupForSockets();

}  // namespace kestrani
