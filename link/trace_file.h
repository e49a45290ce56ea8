// The file a wire trace is appended to; one platform part each (trace_file_posix.cpp,
// trace_file_win32.cpp). Internal to the link.
//
// The file is opened for appending and created, readable and writable by its owner only, where
// it does not exist. A file that cannot be opened leaves the object without one and keeps the
// system's text of why. Writes that fail are dropped. The file is closed with the object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/write_all.h"

namespace kestrani {

class TraceFile {
 public:
  explicit TraceFile(const std::string& path);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool Valid() const { return handle_ != kNone; }
  const std::string& Error() const { return error_; }
  void Write(std::string_view bytes) const {
    if (Valid()) WriteAll(handle_, bytes);
  }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
  std::string error_;
};

}  // namespace kestrani
