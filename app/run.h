// The run: the stages in their fixed order, each of which may end it.
//
// Exit statuses: 0 after the banner or the help and when the page went out and the transmitter
// confirmed it; 3 when it went out without that confirmation; 2 when the command line was rejected
// (port, address, or no message); 1 when the page could not be sent; 217 for an internal fault
// (see narrowing.h).
#pragma once

namespace kestrani {

constexpr int kExitDone = 0;
constexpr int kExitNotSent = 1;
constexpr int kExitRejected = 2;
constexpr int kExitNotConfirmed = 3;

int Run();

}  // namespace kestrani
