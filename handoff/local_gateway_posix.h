// The local sockets a process listens on, as /proc shows them: the socket inodes of its open
// descriptors (/proc/<pid>/fd, readable for one's own processes and by root) matched against the
// listening sockets with a path in /proc/net/unix. Abstract sockets (no path) are left out.
//
// ListeningPathsIn is the match on the lines of /proc/net/unix ("Num RefCount Protocol Flags
// Type St Inode Path"), for the tests; GatewayAmongHolders the choice of a gateway among a port's
// holders, given how to look up their sockets.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "handoff/gateway_address.h"
#include "link/serial_reasons.h"

namespace kestrani {

std::vector<std::string> LocalSocketsOf(long pid);

std::vector<std::string> ListeningPathsIn(const std::vector<std::string>& lines,
                                          const std::set<unsigned long>& inodes);

using LocalSocketsLookup = std::function<std::vector<std::string>(long pid)>;

// The choice of GatewayHoldingPort (gateway_route.h) among the port's holders: the first named
// kestranid (its local socket by socketsOf, else the default), or the first the system does not
// name while the default socket is there.
bool GatewayAmongHolders(std::string_view portName, const std::vector<PortHolder>& holders,
                         const LocalSocketsLookup& socketsOf, bool defaultSocketThere,
                         GatewayAddress& gateway, std::string& why);

}  // namespace kestrani
