// The gateway running: the queue, the sender and the SNPP and HTTP front ends wired together on
// one Boost.Asio loop, with one set of metrics, until SIGTERM or SIGINT. The signals must be
// blocked on every thread (BlockedDaemonSignals, daemon_signals.h) before RunDaemon: it takes
// them on the loop.
//
// The parts and their order of start and stop are the Gateway's (gateway.h); a part that cannot
// be had at start is a failure (exit status 1). On SIGTERM or SIGINT the gateway stops in that
// order and RunDaemon returns 0. On SIGHUP the config is read again by read (config_reload.h).
#pragma once

#include <functional>

#include "gateway/common/log.h"
#include "gateway/config/config.h"
#include "gateway/daemon/daemon_config.h"

namespace kestrani {

int RunDaemon(const GatewayConfig& config, std::function<DaemonConfig()> read, Log& log);

}  // namespace kestrani
