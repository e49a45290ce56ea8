#include "gateway/daemon/daemon.h"

#include <string>
#include <utility>

#include "gateway/daemon/config_reload.h"
#include "gateway/daemon/daemon_signals.h"
#include "gateway/daemon/gateway.h"

namespace kestrani {

namespace {

constexpr int kFailure = 1;

GatewaySettings SettingsOf(const GatewayConfig& config) {
  GatewaySettings settings;
  settings.config = config;
  return settings;
}

}  // namespace

int RunDaemon(const GatewayConfig& config, std::function<DaemonConfig()> read, Log& log) {
  Gateway gateway(SettingsOf(config), log);
  DaemonSignals signals(gateway.Loop());
  std::string reason;
  if (!signals.Ready(reason)) {
    log.Error(reason);
    return kFailure;
  }
  if (!gateway.Start()) return kFailure;
  log.Notice("gateway started: device " + config.device + ", queue " + config.queuePath);
  ConfigReload reload(std::move(read), gateway.Config(), gateway.Counts(), log);
  signals.Start(
      [&](int) {
        log.Notice("stopping: no more pages are taken; the page on its way finishes");
        gateway.Stop();
      },
      [&] {
        log.Notice("reloading the config");
        reload.Request();
      });
  gateway.Run();
  log.Notice("gateway stopped");
  return 0;
}

}  // namespace kestrani
