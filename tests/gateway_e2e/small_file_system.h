// A full disk for the gateway's end-to-end tests: a small tmpfs of the test's own under its
// folder (root may mount one; mounted() says whether it could, error() why not), unmounted at
// the end; FillUp writes a file until that file system has no byte left.
#pragma once

#include <string>

namespace gateway_e2e {

class SmallFileSystem {
 public:
  SmallFileSystem(std::string path, const char* size);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

void FillUp(const std::string& file);

}  // namespace gateway_e2e
