// Tells whether anyone opened a file while it was watched (inotify IN_OPEN): shows that a run
// never touched the port it was pointed at.
#pragma once

#include <string>

namespace e2e {

class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool watching() const { return wd_ >= 0; }
  // True when the file was opened since the watch began (or since the last call that said so).
  bool opened() const;

 private:
  int fd_ = -1;
  int wd_ = -1;
};

}  // namespace e2e
