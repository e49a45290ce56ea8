/*
 * Fills 32 bytes from getrandom, looping because it may return fewer bytes than asked or be
 * interrupted, then hex-encodes them; IsRandomTokenForm checks only a text's length and
 * characters.
 */
#include "gateway/access/random_token.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "gateway/common/hex_bytes.h"

namespace kestrani {

std::optional<std::string> RandomToken() {
  std::array<char, kRandomTokenBytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    // A zero return or any error other than EINTR gives no token rather than a partly filled one.
    if (got <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
  }
  return HexPairs(std::string_view(bytes.data(), bytes.size()));
}

bool IsRandomTokenForm(const std::string& text) {
  return text.size() == kRandomTokenChars && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace kestrani
