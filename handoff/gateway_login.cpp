#include "handoff/gateway_login.h"

#include <algorithm>
#include <utility>

namespace kestrani {

namespace {

// The next line of text from pos, without its LF or CR LF; pos moves past it.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool Printable(std::string_view text, bool blanksAllowed) {
  return std::all_of(text.begin(), text.end(), [blanksAllowed](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F && (blanksAllowed || byte != ' ');
  });
}

}  // namespace

std::string LoginFileSubject(std::string_view path) {
  return std::string(kLoginVariable) + ": " + std::string(path) + " ";
}

std::optional<GatewayLogin> ParseLoginText(std::string_view text, std::string& reason) {
  std::size_t pos = 0;
  GatewayLogin login;
  login.user = std::string(NextLine(text, pos));
  login.password = std::string(NextLine(text, pos));
  while (pos < text.size()) {
    if (!NextLine(text, pos).empty()) {
      reason = "holds more than the user and the password";
      return std::nullopt;
    }
  }
  if (login.user.empty() || login.password.empty()) {
    reason = "holds no user and password: the user on line 1, the password on line 2";
    return std::nullopt;
  }
  if (!Printable(login.user, false) || !Printable(login.password, true)) {
    reason = "holds a control byte, or a blank in the user";
    return std::nullopt;
  }
  return login;
}

std::optional<GatewayLogin> LoginOfFileText(std::string_view path, std::string_view text,
                                            std::string& reason) {
  if (text.size() > kMostLoginBytes) {
    reason = LoginFileSubject(path) + "is longer than a login";
    return std::nullopt;
  }
  std::string why;
  auto login = ParseLoginText(text, why);
  if (!login) reason = LoginFileSubject(path) + why;
  return login;
}

}  // namespace kestrani
