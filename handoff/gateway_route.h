// Which way a run's page goes: to the port itself, or to a gateway.
//
// KESTRANI_GATEWAY set and not empty: to the gateway it names, whatever the port (a value that is
// no gateway address is refused, and the page goes nowhere: never a silent send on the port).
// Otherwise, on POSIX, when a gateway holds the port's device (a process named kestranid; or one
// the system does not name, as a daemon kept out of other users' sight, while the gateway's
// default local socket is there): to that gateway's local socket, the one it is seen listening
// on, else kDefaultLocalSocket. Otherwise to the port, as always.
#pragma once

#include <string>
#include <string_view>

#include "handoff/gateway_address.h"

namespace kestrani {

inline constexpr char kDefaultLocalSocket[] = "/run/kestrani/kestranid.sock";
inline constexpr char kGatewayProgram[] = "kestranid";

struct PageRoute {
  enum class Way { kPort, kGateway, kRefused };
  Way way = Way::kPort;
  GatewayAddress gateway;  // kGateway
  std::string why;         // kGateway: "KESTRANI_GATEWAY", "COM6 is held by kestranid (process
                           // 4711)"; kRefused: the reason
};

PageRoute RouteOfPage(std::string_view portName);

// The gateway that holds the port's device, and how it holds it; nothing when none does, or
// where the system cannot tell (Windows). For RouteOfPage.
bool GatewayHoldingPort(std::string_view portName, GatewayAddress& gateway, std::string& why);

}  // namespace kestrani
