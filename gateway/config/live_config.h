// The config the running gateway works with, which a reload replaces while it runs. Each reader
// takes the current one (Current) and works with it to the end of its task, so that a request
// is handled by one config throughout; Replace puts a new one in place for the tasks after it.
// Safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "gateway/config/config.h"

namespace kestrani {

class LiveConfig {
 public:
  explicit LiveConfig(GatewayConfig config)
      : current_(std::make_shared<const GatewayConfig>(std::move(config))) {}

  std::shared_ptr<const GatewayConfig> Current() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }

  void Replace(GatewayConfig config) {
    auto next = std::make_shared<const GatewayConfig>(std::move(config));
    const std::lock_guard<std::mutex> lock(mutex_);
    current_.swap(next);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const GatewayConfig> current_;
};

}  // namespace kestrani
