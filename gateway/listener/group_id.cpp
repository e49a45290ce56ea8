#include "gateway/listener/group_id.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "gateway/common/printable_text.h"

namespace kestrani {

namespace {

constexpr std::size_t kFirstBufferBytes = std::size_t{16} * 1024;
constexpr std::size_t kMostBufferBytes = std::size_t{1024} * 1024;  // a group of very many members

std::size_t FirstBufferBytes() {
  const long suggested = sysconf(_SC_GETGR_R_SIZE_MAX);
  return suggested > 0 ? static_cast<std::size_t>(suggested) : kFirstBufferBytes;
}

}  // namespace

std::optional<gid_t> GroupIdOf(const std::string& name, std::string& reason) {
  const std::string shown = "the group " + PrintableAscii(name);
  std::vector<char> buffer(FirstBufferBytes());
  for (;;) {
    group entry{};
    group* found = nullptr;
    const int error = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMostBufferBytes) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (found != nullptr) return found->gr_gid;
    // getgrnam_r gives 0 (or ENOENT and its kin, by some name services) for a name it lacks.
    const bool missing = error == 0 || error == ENOENT || error == ESRCH;
    reason = missing ? shown + " does not exist"
                     : "cannot look up " + shown + ": " +
                           std::error_code(error, std::generic_category()).message();
    return std::nullopt;
  }
}

}  // namespace kestrani
