#include <windows.h>

#include "base/write_all.h"

namespace kestrani {

bool WriteAll(std::intptr_t file, std::string_view bytes) {
  auto* handle = reinterpret_cast<HANDLE>(file);
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(bytes.size());
    if (!WriteFile(handle, bytes.data(), count, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace kestrani
