#include "gateway/daemon/config_reload.h"

#include <memory>
#include <string>
#include <utility>

namespace kestrani {

ConfigReload::ConfigReload(std::function<DaemonConfig()> read, LiveConfig& live, Metrics& metrics,
                           Log& log)
    : read_(std::move(read)),
      live_(live),
      metrics_(metrics),
      log_(log),
      thread_([this](std::deque<int>& /*requests*/) { Reload(); }) {}

void ConfigReload::Request() {
  thread_.Post(0);
}

void ConfigReload::Reload() {
  DaemonConfig read = read_();
  if (!read.config) {
    for (const std::string& problem : read.problems) {
      log_.Error("config reload refused: " + problem);
    }
    log_.Error("config reload refused: the running config stays");
    metrics_.ConfigReloaded(false, NowUnixMs());
    return;
  }
  const std::shared_ptr<const GatewayConfig> running = live_.Current();
  for (const std::string& key : RestartSettingsChanged(*running, *read.config)) {
    log_.Warning("config reload: " + key + " changed; it takes effect at the next restart");
  }
  live_.Replace(KeepRestartSettings(*running, std::move(*read.config)));
  metrics_.ConfigReloaded(true, NowUnixMs());
  log_.Notice("config reloaded");
}

}  // namespace kestrani
