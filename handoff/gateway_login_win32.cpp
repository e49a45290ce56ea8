// The login file on Windows: read whole, at most kMostLoginBytes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "handoff/gateway_login.h"

namespace kestrani {

namespace {

constexpr std::size_t kMostLoginBytes = 4096;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<GatewayLogin> ReadGatewayLogin(std::string& reason) {
  reason.clear();
  const char* path = std::getenv(kLoginVariable);
  if (path == nullptr || *path == '\0') return std::nullopt;
  const std::string subject = LoginFileSubject(path);
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) {
    reason = subject + "cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text(kMostLoginBytes + 1, '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), file.get());
  if (got > kMostLoginBytes) {
    reason = subject + "is longer than a login";
    return std::nullopt;
  }
  text.resize(got);
  std::string why;
  auto login = ParseLoginText(text, why);
  if (!login) reason = subject + why;
  return login;
}

}  // namespace kestrani
