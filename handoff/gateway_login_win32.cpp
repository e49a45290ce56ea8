// The login file on Windows: its access list is checked first (no entry may let Everyone, the
// authenticated users or the Users group read it; a file without an access list lets everybody),
// then it is read whole, at most kMostLoginBytes.
#include <aclapi.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "handoff/gateway_login.h"

namespace kestrani {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

constexpr ACCESS_MASK kReading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;

// Whether the entry's SID is one of the groups that stand for other users.
bool IsOthers(PSID sid) {
  constexpr std::array<WELL_KNOWN_SID_TYPE, 4> kOthers = {WinWorldSid, WinAuthenticatedUserSid,
                                                          WinBuiltinUsersSid, WinInteractiveSid};
  return std::any_of(kOthers.begin(), kOthers.end(),
                     [sid](WELL_KNOWN_SID_TYPE others) { return IsWellKnownSid(sid, others); });
}

// Why others may read the file; empty when they may not. A list that cannot be read is a reason.
std::string AccessProblem(const char* path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got = GetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, &dacl, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) return "cannot be checked: its access list cannot be read";
  const std::unique_ptr<void, LocalFreer> owned(descriptor);
  if (dacl == nullptr) return "may be read by everybody (it has no access list)";
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(dacl, index, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kReading) != 0 && IsOthers(&allowed->SidStart)) {
      return "may be read by other users: keep it where only you may read it, such as your "
             "profile";
    }
  }
  return {};
}

}  // namespace

std::optional<GatewayLogin> ReadGatewayLogin(std::string& reason) {
  reason.clear();
  const char* path = std::getenv(kLoginVariable);
  if (path == nullptr || *path == '\0') return std::nullopt;
  const std::string subject = LoginFileSubject(path);
  const std::string problem = AccessProblem(path);
  if (!problem.empty()) {
    reason = subject + problem;
    return std::nullopt;
  }
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) {
    reason = subject + "cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text(kMostLoginBytes + 1, '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), file.get());
  text.resize(got);
  return LoginOfFileText(path, text, reason);
}

}  // namespace kestrani
