#include <windows.h>

#include "link/trace_file.h"
#include "link/windows_error.h"

namespace kestrani {

TraceFile::TraceFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = WindowsErrorText(GetLastError());
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

TraceFile::~TraceFile() {
  if (Valid()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace kestrani
