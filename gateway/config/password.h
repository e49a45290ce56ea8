// The users' passwords: kept as crypt(3) hashes, checked by hashing what the client sent with
// the stored hash's own settings (libcrypt's crypt_r) and comparing the two in constant time.
#pragma once

#include <string_view>

namespace kestrani {

// True when the hash is one that crypt(3) reads (yescrypt, SHA-512, SHA-256, bcrypt) and
// password hashes to it.
bool PasswordMatches(std::string_view storedHash, std::string_view password);

// True when a stored hash has a form PasswordMatches can use (for the config check).
bool UsableHash(std::string_view storedHash);

// Equal bytes, in time that depends only on the lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace kestrani
