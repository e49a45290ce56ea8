#include "handoff/gateway_route.h"

#include <cstdlib>
#include <utility>

namespace kestrani {

PageRoute RouteOfPage(std::string_view portName) {
  PageRoute route;
  const char* named = std::getenv(kGatewayVariable);
  if (named != nullptr && *named != '\0') {
    auto address = ParseGatewayAddress(named, route.why);
    if (!address) {
      route.way = PageRoute::Way::kRefused;
      return route;
    }
    route.way = PageRoute::Way::kGateway;
    route.gateway = std::move(*address);
    route.why = kGatewayVariable;
    return route;
  }
  if (GatewayHoldingPort(portName, route.gateway, route.why)) route.way = PageRoute::Way::kGateway;
  return route;
}

}  // namespace kestrani
