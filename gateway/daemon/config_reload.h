// The config read again while the gateway runs (SIGHUP, `systemctl reload kestranid`).
//
// Request asks for one reload; it runs on a thread of its own, so the loop never waits for the
// file (several requests waiting at once are one reload). A file that reads and passes the
// check replaces the live config (live_config.h) for every request after it, its settings that
// take a restart left as they run (each named in the log); one that fails is refused with its
// reasons in the log, and the running config stays. Either way the metrics keep the reload's
// time and whether it was taken. The destructor finishes a reload under way.
#pragma once

#include <functional>

#include "gateway/common/log.h"
#include "gateway/common/work_thread.h"
#include "gateway/config/live_config.h"
#include "gateway/daemon/daemon_config.h"
#include "gateway/metrics/metrics.h"

namespace kestrani {

class ConfigReload {
 public:
  ConfigReload(std::function<DaemonConfig()> read, LiveConfig& live, Metrics& metrics, Log& log);

  void Request();

 private:
  void Reload();

  std::function<DaemonConfig()> read_;
  LiveConfig& live_;
  Metrics& metrics_;
  Log& log_;
  WorkThread<int> thread_;  // last: its reloads use the members above
};

}  // namespace kestrani
