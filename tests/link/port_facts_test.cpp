// What the link reads from the system for its reasons on POSIX: the lines of /proc/locks and
// the kinds of files, as tables.
#include <gtest/gtest.h>

#include "link/port_facts_posix.h"

namespace {

TEST(ParseLockLine, TakesHeldLocksAndSkipsWaitersAndOtherLines) {
  const struct {
    const char* line;
    bool lock;
    long pid;
    unsigned deviceMajor;
    unsigned deviceMinor;
    unsigned long inode;
  } cases[] = {
      {"1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF", true, 1234, 0, 5, 87},
      {"12: POSIX  ADVISORY  READ 99 fd:1a:123456 0 EOF", true, 99, 0xfd, 0x1a, 123456},
      {"3: OFDLCK ADVISORY  WRITE -1 00:19:2 0 EOF", true, -1, 0, 0x19, 2},
      {"1: -> FLOCK  ADVISORY  WRITE 555 00:05:87 0 EOF", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"1: FLOCK  ADVISORY  WRITE x 00:05:87 0 EOF", false, 0, 0, 0, 0},
      {"1: FLOCK  ADVISORY  WRITE 7 00-05-87 0 EOF", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<LockEntry> entry = ParseLockLine(c.line);
    ASSERT_EQ(entry.has_value(), c.lock);
    if (!entry) continue;
    EXPECT_EQ(entry->pid, c.pid);
    EXPECT_EQ(entry->deviceMajor, c.deviceMajor);
    EXPECT_EQ(entry->deviceMinor, c.deviceMinor);
    EXPECT_EQ(entry->inode, c.inode);
  }
}

TEST(FileKindText, NamesWhatADeviceIsInstead) {
  EXPECT_EQ(FileKindText(S_IFREG | 0644), "a regular file");
  EXPECT_EQ(FileKindText(S_IFDIR | 0755), "a directory");
  EXPECT_EQ(FileKindText(S_IFCHR | 0666), "a character device that is no terminal");
  EXPECT_EQ(FileKindText(S_IFIFO | 0600), "a pipe");
  EXPECT_EQ(FileKindText(S_IFSOCK | 0600), "a socket");
}

}  // namespace
