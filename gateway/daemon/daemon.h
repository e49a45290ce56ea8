// The gateway running: the queue, the sender and the SNPP and HTTP front ends wired together on
// one Boost.Asio loop, with one set of metrics, until SIGTERM or SIGINT. Both must be blocked
// on every thread (BlockedStopSignals, stop_signals.h) before RunDaemon: it takes them on the loop.
//
// At start the queue file is opened and checked and pages left "sending" go again. The sender
// opens the port; the listeners open (a listener that cannot is a failure: exit status 1). On
// SIGTERM the listeners close, the connections end (a SEND or a POST waiting for its commit
// gets its answer first), the page in flight on the wire finishes, and RunDaemon returns 0.
#pragma once

#include "gateway/common/log.h"
#include "gateway/config/config.h"

namespace kestrani {

int RunDaemon(const GatewayConfig& config, Log& log);

}  // namespace kestrani
