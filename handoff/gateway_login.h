// The login kestrani gives a gateway, from the file that KESTRANI_GATEWAY_LOGIN names; never from
// the environment itself or the command line, where other users could read it.
//
// The file holds the user on its first line and the password on its second (a line may end
// CR LF; nothing else may follow). On POSIX it must be a regular file owned by the user who runs
// kestrani that nobody else may read or write (mode 0600 or 0400); on Windows no entry of its
// access list may let Everyone, the authenticated or interactive users or the Users group read it.
// Anything else is refused with the reason, and the page is not sent.
//
// ReadGatewayLogin: nothing with an empty reason when the variable is unset or empty (no login);
// nothing with the reason when the file is refused. ParseLoginText reads the text alone;
// LoginOfFileText is what both platforms make of the bytes read from the file (at most
// kMostLoginBytes + 1 of them). The password never appears in a reason.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrani {

struct GatewayLogin {
  std::string user;
  std::string password;
};

inline constexpr char kLoginVariable[] = "KESTRANI_GATEWAY_LOGIN";
inline constexpr std::size_t kMostLoginBytes = 4096;

std::optional<GatewayLogin> ReadGatewayLogin(std::string& reason);

std::optional<GatewayLogin> ParseLoginText(std::string_view text, std::string& reason);

std::optional<GatewayLogin> LoginOfFileText(std::string_view path, std::string_view text,
                                            std::string& reason);

// "KESTRANI_GATEWAY_LOGIN: /path ": the start of every reason about the file.
std::string LoginFileSubject(std::string_view path);

}  // namespace kestrani
