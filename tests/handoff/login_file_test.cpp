// The login file's checks on real files: only a regular file of the user that nobody else may
// read or write is taken.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "handoff/gateway_login.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

class LoginFileTest : public testing::Test {
 protected:
  void TearDown() override { unsetenv(kLoginVariable); }

  std::optional<GatewayLogin> ReadWithMode(mode_t mode, std::string& reason) {
    {
      std::ofstream file(path_, std::ios::trunc);
      file << "alice\ns3cret\n";
    }
    chmod(path_.c_str(), mode);
    setenv(kLoginVariable, path_.c_str(), 1);
    return ReadGatewayLogin(reason);
  }

  TempDir dir_{"login"};
  std::string path_ = dir_.file("login");
};

TEST_F(LoginFileTest, OnlyTheOwnerMayReadOrWriteIt) {
  const std::pair<mode_t, bool> cases[] = {{0600, true},  {0400, true},  {0640, false},
                                           {0604, false}, {0620, false}, {0602, false}};
  for (const auto& [mode, taken] : cases) {
    std::string reason;
    const auto login = ReadWithMode(mode, reason);
    ASSERT_EQ(login.has_value(), taken) << std::oct << mode << ": " << reason;
    if (taken) {
      EXPECT_EQ(login->user, "alice");
      EXPECT_EQ(login->password, "s3cret");
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_EQ(reason, "KESTRANI_GATEWAY_LOGIN: " + path_ +
                            " may be read or written by others than its owner (mode 0" +
                            std::to_string(mode / 64) + std::to_string(mode / 8 % 8) +
                            std::to_string(mode % 8) + "): make it 0600");
    }
  }
}

TEST_F(LoginFileTest, NoVariableIsNoLoginAndAMissingFileOrFolderIsRefused) {
  std::string reason = "left over";
  EXPECT_FALSE(ReadGatewayLogin(reason));
  EXPECT_EQ(reason, "");

  setenv(kLoginVariable, dir_.file("missing").c_str(), 1);
  EXPECT_FALSE(ReadGatewayLogin(reason));
  EXPECT_NE(reason.find("missing cannot be read: No such file or directory"), std::string::npos)
      << reason;

  setenv(kLoginVariable, dir_.path().c_str(), 1);
  chmod(dir_.path().c_str(), 0700);
  EXPECT_FALSE(ReadGatewayLogin(reason));
  EXPECT_NE(reason.find("is no regular file"), std::string::npos) << reason;
}

}  // namespace
}  // namespace kestrani
