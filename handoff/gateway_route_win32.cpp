// On Windows a port's holder is not known: a gateway is only the one KESTRANI_GATEWAY names.
#include "handoff/gateway_route.h"

namespace kestrani {

bool GatewayHoldingPort(std::string_view /*portName*/, GatewayAddress& /*gateway*/,
                        std::string& /*why*/) {
  return false;
}

}  // namespace kestrani
