// The users' passwords: hashes of each method crypt(3) offers here match their password and no
// other; hashes crypt marks as failed, of methods we do not take, cut short or bare settings are
// refused.
#include "gateway/config/password.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestrani {
namespace {

// A hash of the password with a fresh salt of the method (its prefix), as an administrator's
// tool makes it.
std::string HashOf(const std::string& password, const char* prefix) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting) == nullptr) return "";
  const auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), setting, data.get());
  return hash != nullptr && hash[0] != '*' ? hash : "";
}

TEST(Password, EachMethodMatchesItsPasswordOnly) {
  for (const char* prefix : {"$y$", "$6$", "$5$", "$2b$"}) {
    SCOPED_TRACE(prefix);
    const std::string hash = HashOf("correct horse", prefix);
    ASSERT_FALSE(hash.empty());
    EXPECT_TRUE(UsableHash(hash));
    EXPECT_TRUE(PasswordMatches(hash, "correct horse"));
    EXPECT_FALSE(PasswordMatches(hash, "correct horsE"));
    EXPECT_FALSE(PasswordMatches(hash, "correct hors"));
    EXPECT_FALSE(PasswordMatches(hash, ""));
    // crypt would stop at the NUL and see "correct horse".
    EXPECT_FALSE(PasswordMatches(hash, std::string("correct horse\0x", 15)));
  }
}

TEST(Password, AHashFromOpensslMatches) {
  // openssl passwd -6 -salt abcdefgh secret
  const std::string hash =
      "$6$abcdefgh$ltjgWl6579NluT/Vi1nwEvcil.G5Nbc4NiXZaNGStk8PSwGfQv72N2CKPPrVACtLtip/cZ/1GM/"
      "O6IND4WQhG.";
  EXPECT_TRUE(UsableHash(hash));
  EXPECT_TRUE(PasswordMatches(hash, "secret"));
  EXPECT_FALSE(PasswordMatches(hash, "Secret"));
}

TEST(Password, HashesThatCannotServeAreRefused) {
  const std::string good = HashOf("pw", "$6$");
  ASSERT_FALSE(good.empty());
  const std::string md5 = HashOf("pw", "$1$");
  const std::string des = HashOf("pw", "ab");
  const struct {
    const char* name;
    std::string hash;
  } cases[] = {
      {"empty", ""},
      {"crypt's failure token", "*0"},
      {"a locked account", "*"},
      {"a locked hash", "!" + good},
      {"MD5", md5},
      {"DES", des},
      {"a bare setting", good.substr(0, good.rfind('$') + 1)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"a byte too many", good + "A"},
      {"NUL inside", good.substr(0, 5) + std::string(1, '\0') + good.substr(6)},
      {"rounds out of range", "$5$rounds=10$abcdefgh$gruCpC7VkOTspMQTTSAR8mtlO9Upms.fwqE5y16JVM."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(UsableHash(c.hash));
    EXPECT_FALSE(PasswordMatches(c.hash, "pw"));
  }
  // crypt itself reads MD5 and DES hashes; they are refused as too weak, not as unreadable.
  EXPECT_FALSE(md5.empty());
  EXPECT_FALSE(des.empty());
}

TEST(Password, ConstantTimeEqualComparesEveryByte) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("xbc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abcd"));
  EXPECT_FALSE(ConstantTimeEqual(std::string("a\0", 2), "a"));
}

}  // namespace
}  // namespace kestrani
