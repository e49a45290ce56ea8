// The local socket's file: made for its owner and group alone, whatever the umask; what stood at
// its path before (a leftover socket replaced, a socket in use or a file that is no socket left
// as it was and refused); the reasons it cannot be had; its removal at the close, only while it
// is still the socket that was made.
#include "gateway/listener/local_listener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "tests/gateway/local_client.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

class LocalListenerTest : public testing::Test {
 protected:
  std::unique_ptr<LocalListener> Open(const std::string& group) {
    error_ = {};
    return OpenLocalListener(loop_, path_, group, error_);
  }

  boost::asio::io_context loop_;
  TempDir dir_{"local-listener"};
  std::string path_ = dir_.file("snpp.sock");
  SocketGroup group_ = GroupForSockets();
  LocalSocketError error_;
};

TEST_F(LocalListenerTest, TheSocketIsForItsOwnerAndItsGroupAloneWhateverTheUmask) {
  ASSERT_FALSE(group_.name.empty());
  const mode_t before = umask(0);  // a umask that would leave the file open to all
  auto listener = Open(group_.name);
  const mode_t after = umask(before);
  ASSERT_TRUE(listener) << error_.reason;
  EXPECT_EQ(after, 0U) << "the umask is given back";
  struct stat status {};
  ASSERT_EQ(lstat(path_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0660U);
  EXPECT_EQ(status.st_uid, geteuid());
  EXPECT_EQ(status.st_gid, group_.id) << group_.name;
  EXPECT_TRUE(ConnectToLocal(path_).Valid());

  listener->Close();
  EXPECT_FALSE(Exists(path_)) << "the file goes with the socket";
}

TEST_F(LocalListenerTest, WhatStoodAtThePathIsReplacedOnlyWhenItIsALeftoverSocket) {
  struct Case {
    const char* name;
    std::function<UniqueFd(const std::string& path)> make;  // what stands at the path
    const char* reason;                                     // empty: the path was free
  };
  const std::string elsewhere = dir_.file("elsewhere.sock");
  const Case cases[] = {
      {"nothing", [](const std::string&) { return UniqueFd(); }, ""},
      {"a socket nobody listens on",
       [](const std::string& path) {
         BindLocal(path, false);  // closed at once: as a run that was killed leaves it
         return UniqueFd();
       },
       ""},
      {"a socket another process listens on",
       [](const std::string& path) { return BindLocal(path, true); },
       "in use: another process listens on it"},
      {"a file",
       [](const std::string& path) {
         std::ofstream(path) << "kept";
         return UniqueFd();
       },
       "a file that is not a socket is there; it is left as it is"},
      {"a folder",
       [](const std::string& path) {
         mkdir(path.c_str(), 0700);
         return UniqueFd();
       },
       "a file that is not a socket is there"},
      {"a link to a socket nobody listens on",
       [&elsewhere](const std::string& path) {
         BindLocal(elsewhere, false);
         EXPECT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
         return UniqueFd();
       },
       "a file that is not a socket is there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UniqueFd other = c.make(path_);
    struct stat before {};
    const bool stood = lstat(path_.c_str(), &before) == 0;
    const std::string contents = stood && S_ISREG(before.st_mode) ? Contents(path_) : "";
    auto listener = Open(group_.name);
    if (*c.reason == '\0') {
      EXPECT_TRUE(listener) << error_.reason;
      EXPECT_TRUE(ConnectToLocal(path_).Valid());
    } else {
      EXPECT_FALSE(listener);
      EXPECT_EQ(error_.reason.find("cannot listen on unix:" + path_ + ": " + c.reason), 0U)
          << error_.reason;
      EXPECT_FALSE(error_.noFolder);
      struct stat after {};
      ASSERT_EQ(lstat(path_.c_str(), &after), 0) << "what stood there is still there";
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(Contents(path_), contents);
      }
      if (other.Valid()) {
        EXPECT_TRUE(ConnectToLocal(path_).Valid()) << "the other still listens";
      }
    }
    listener.reset();
    if (Exists(path_) && unlink(path_.c_str()) != 0) rmdir(path_.c_str());
    unlink(elsewhere.c_str());
  }
}

TEST_F(LocalListenerTest, TheReasonsItCannotBeHadAndNothingIsLeftBehind) {
  struct Case {
    const char* name;
    std::string path;
    std::string group;
    std::string reason;  // after "cannot listen on unix:PATH: "
    bool noFolder;
  };
  const std::string missing = dir_.file("missing");
  const Case cases[] = {
      {"no folder", missing + "/snpp.sock", group_.name,
       "its folder " + missing + " does not exist", true},
      {"no such group", path_, "kestrani-no-such-group",
       "the group kestrani-no-such-group does not exist", false},
      {"a path too long for a socket", dir_.file(std::string(120, 's')), group_.name,
       "a socket's path has at most 107 bytes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalSocketError error;
    EXPECT_FALSE(OpenLocalListener(loop_, c.path, c.group, error));
    EXPECT_EQ(error.reason, "cannot listen on unix:" + c.path + ": " + c.reason);
    EXPECT_EQ(error.noFolder, c.noFolder);
    EXPECT_FALSE(Exists(c.path));
  }
}

TEST_F(LocalListenerTest, TheCloseLeavesAFileThatTookTheSocketsPlace) {
  auto listener = Open(group_.name);
  ASSERT_TRUE(listener) << error_.reason;
  ASSERT_EQ(unlink(path_.c_str()), 0);
  std::ofstream(path_) << "another's";
  listener.reset();
  EXPECT_EQ(Contents(path_), "another's");
}

}  // namespace
}  // namespace kestrani
