#include "gateway/daemon/daemon.h"

#include <string>

#include "gateway/daemon/gateway.h"
#include "gateway/daemon/stop_signals.h"

namespace kestrani {

namespace {

constexpr int kFailure = 1;

GatewaySettings SettingsOf(const GatewayConfig& config) {
  GatewaySettings settings;
  settings.config = config;
  return settings;
}

}  // namespace

int RunDaemon(const GatewayConfig& config, Log& log) {
  Gateway gateway(SettingsOf(config), log);
  StopSignals signals(gateway.Loop());
  std::string reason;
  if (!signals.Ready(reason)) {
    log.Error(reason);
    return kFailure;
  }
  if (!gateway.Start()) return kFailure;
  log.Notice("gateway started: device " + config.device + ", queue " + config.queuePath);
  signals.OnFirst([&](int) {
    log.Notice("stopping: no more pages are taken; the page on its way finishes");
    gateway.Stop();
  });
  gateway.Run();
  log.Notice("gateway stopped");
  return 0;
}

}  // namespace kestrani
