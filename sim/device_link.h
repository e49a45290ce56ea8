// A symbolic link to the simulator's device for as long as the simulator runs, so that a program
// that names its ports by fixed paths (Wine's dosdevices/com6) reaches it.
//
// A symbolic link already at the path is replaced and put back at the end; anything else at the
// path is left alone and the link is refused. At the end the link is removed only while it still
// points at the device.
#pragma once

#include <optional>
#include <string>

namespace kestrani {

class DeviceLink {
 public:
  static std::optional<DeviceLink> Create(const std::string& path, const std::string& device,
                                          std::string& error);
  DeviceLink(DeviceLink&& other) noexcept;
  DeviceLink& operator=(DeviceLink&&) = delete;
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;
  ~DeviceLink();

 private:
  DeviceLink(std::string path, std::string device, std::string previous)
      : path_(std::move(path)), device_(std::move(device)), previous_(std::move(previous)) {}

  std::string path_;  // empty once moved from
  std::string device_;
  std::string previous_;  // target of the link that was there before; empty when there was none
};

}  // namespace kestrani
