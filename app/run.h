// The run: the stages in their fixed order, each of which may end it.
//
// Exit statuses: 0 after the banner or the help and when the page went out and the transmitter
// confirmed it; 3 when it went out without that confirmation (through a gateway: the gateway gave
// up on it); 4 when a gateway took the page and it was not yet confirmed within the answer bound
// (the gateway keeps it and will send it); 2 when the command line was rejected (port, address,
// or no message); 1 when the page could not be sent (or a gateway refused it or could not be
// reached); 217 for an internal fault (see narrowing.h).
#pragma once

namespace kestrani {

constexpr int kExitDone = 0;
constexpr int kExitNotSent = 1;
constexpr int kExitRejected = 2;
constexpr int kExitNotConfirmed = 3;
constexpr int kExitQueuedAtGateway = 4;

int Run();

}  // namespace kestrani
