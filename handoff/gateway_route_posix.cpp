// A gateway that holds the port, found as the link finds every holder (/proc/locks, the open
// descriptors), and its local socket.
#include <sys/stat.h>

#include "handoff/gateway_route.h"
#include "handoff/local_gateway_posix.h"
#include "link/port_facts_posix.h"
#include "link/serial_port_path.h"

namespace kestrani {

namespace {

bool IsSocket(const char* path) {
  struct stat facts {};
  return stat(path, &facts) == 0 && S_ISSOCK(facts.st_mode);
}

}  // namespace

bool GatewayHoldingPort(std::string_view portName, GatewayAddress& gateway, std::string& why) {
  const auto device = SerialDevicePath(portName);
  if (!device) return false;
  return GatewayAmongHolders(portName, PortHoldersOf(*device), LocalSocketsOf,
                             IsSocket(kDefaultLocalSocket), gateway, why);
}

}  // namespace kestrani
