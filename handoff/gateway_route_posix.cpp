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

std::string HeldText(std::string_view portName, const PortHolder& holder) {
  std::string text = std::string(portName) + " is held by ";
  text += holder.name.empty() ? std::string("a process the system does not name") : holder.name;
  return text + " (process " + std::to_string(holder.pid) + ")";
}

}  // namespace

bool GatewayHoldingPort(std::string_view portName, GatewayAddress& gateway, std::string& why) {
  const auto device = SerialDevicePath(portName);
  if (!device) return false;
  for (const PortHolder& holder : PortHoldersOf(*device)) {
    if (holder.name == kGatewayProgram) {
      const std::vector<std::string> sockets = LocalSocketsOf(holder.pid);
      gateway = LocalGateway(sockets.empty() ? kDefaultLocalSocket : sockets.front());
      why = HeldText(portName, holder);
      return true;
    }
    if (holder.name.empty() && IsSocket(kDefaultLocalSocket)) {
      gateway = LocalGateway(kDefaultLocalSocket);
      why = HeldText(portName, holder);
      return true;
    }
  }
  return false;
}

}  // namespace kestrani
