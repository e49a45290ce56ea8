// The config the daemon runs with, read the same way at start and at each reload: the file (or
// the defaults, when the default file is missing), the command line's settings over it, and the
// judgement of both: ConfigProblems (config.h) and the recipients' RosterProblems (roster.h).
//
// A reload applies what a running gateway can take (recipients, groups, shifts, priorities,
// receivers, users, the alert template and windows); the device, the listeners (the local socket
// and its group among them), the equipment's inputs ([[espa]], [[tap]]), the queue and the answer
// timeout take a restart:
// RestartSettingsChanged names those that differ, and KeepRestartSettings keeps the running ones in
// what is applied.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gateway/config/config.h"
#include "gateway/daemon/daemon_options.h"

namespace kestrani {

struct DaemonConfig {
  std::optional<GatewayConfig> config;  // nothing: problems says why
  std::vector<std::string> problems;
};

DaemonConfig ReadDaemonConfig(const DaemonOptions& options);

// The keys whose values differ and take a restart ("device", "listen", "local", "local_group",
// "http", "queue", "answer_timeout"), in that order.
std::vector<std::string> RestartSettingsChanged(const GatewayConfig& running,
                                                const GatewayConfig& read);

// read, with the running device, listeners, local socket, queue and answer timeout.
GatewayConfig KeepRestartSettings(const GatewayConfig& running, GatewayConfig read);

}  // namespace kestrani
