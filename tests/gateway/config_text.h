// A config file of the test's text, written into the test's folder and read over config as the
// daemon reads its file; false and the reason as LoadConfigFile gives them.
#pragma once

#include <fstream>
#include <string>

#include "gateway/config/config.h"
#include "tests/support/temp_dir.h"

namespace kestrani {

inline bool LoadConfigText(const TempDir& dir, const std::string& text, GatewayConfig& config,
                           std::string& reason) {
  const std::string path = dir.file("kestranid.conf");
  std::ofstream(path) << text;
  return LoadConfigFile(path, true, config, reason);
}

}  // namespace kestrani
