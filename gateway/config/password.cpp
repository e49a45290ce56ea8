#include "gateway/config/password.h"

#include <crypt.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace kestrani {

namespace {

// The methods a stored hash may use: yescrypt, SHA-512, SHA-256 and bcrypt.
bool KnownPrefix(std::string_view hash) {
  const std::string_view prefixes[] = {"$y$", "$6$", "$5$", "$2b$", "$2y$"};
  return std::any_of(std::begin(prefixes), std::end(prefixes), [hash](std::string_view prefix) {
    return hash.substr(0, prefix.size()) == prefix;
  });
}

// crypt_r of the phrase with the setting; nothing when crypt fails (no result, or its failure
// token, which starts with '*') or when either text holds a NUL byte crypt would stop at.
std::optional<std::string> Crypt(std::string_view phrase, std::string_view setting) {
  if (phrase.find('\0') != std::string_view::npos) return std::nullopt;
  if (setting.find('\0') != std::string_view::npos) return std::nullopt;
  const auto data = std::make_unique<crypt_data>();
  const std::string phraseText(phrase);
  const std::string settingText(setting);
  const char* result = crypt_r(phraseText.c_str(), settingText.c_str(), data.get());
  if (result == nullptr || result[0] == '*') return std::nullopt;
  return std::string(result);
}

}  // namespace

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

bool UsableHash(std::string_view storedHash) {
  if (!KnownPrefix(storedHash)) return false;
  // libxcrypt counts SHA-256 as legacy (not for new hashes); it is one of the methods taken.
  const int salt = crypt_checksalt(std::string(storedHash).c_str());
  if (salt != CRYPT_SALT_OK && salt != CRYPT_SALT_METHOD_LEGACY) return false;
  // A whole hash gives itself back in length, its settings unchanged: a bare setting or a cut
  // hash does not, and could never match.
  const std::optional<std::string> again = Crypt("", storedHash);
  if (!again || again->size() != storedHash.size()) return false;
  const std::size_t settingsEnd = storedHash.rfind('$');
  return again->compare(0, settingsEnd, storedHash, 0, settingsEnd) == 0;
}

bool PasswordMatches(std::string_view storedHash, std::string_view password) {
  if (!KnownPrefix(storedHash)) return false;
  const std::optional<std::string> hashed = Crypt(password, storedHash);
  return hashed && ConstantTimeEqual(*hashed, storedHash);
}

}  // namespace kestrani
