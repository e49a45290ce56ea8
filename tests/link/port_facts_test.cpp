// What the link reads from the system for its reasons on POSIX: the lines of /proc/locks and
// the kinds of files, as tables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "link/port_facts_posix.h"
#include "tests/support/pty_pair.h"

using namespace kestrani;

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

TEST(LockHoldersIn, NamesEachProcessOnceForTheDeviceOnly) {
  struct stat device {};
  device.st_dev = makedev(0, 5);
  device.st_ino = 87;
  const std::string parent = std::to_string(getppid());
  const std::string held = "1: FLOCK  ADVISORY  WRITE " + parent + " 00:05:87 0 EOF";
  // A line read twice (the file changed between two reads of it), a waiter, another device and
  // the calling process itself.
  const std::vector<std::string> lines = {
      held, held, "2: -> FLOCK  ADVISORY  WRITE 4242 00:05:87 0 EOF",
      "3: FLOCK  ADVISORY  WRITE 4343 00:05:88 0 EOF",
      "4: FLOCK  ADVISORY  WRITE " + std::to_string(getpid()) + " 00:05:87 0 EOF"};
  const std::vector<PortHolder> holders = LockHoldersIn(lines, device);
  ASSERT_EQ(holders.size(), 1U);
  EXPECT_EQ(holders[0].pid, getppid());
}

TEST(FileKindText, NamesWhatADeviceIsInstead) {
  EXPECT_EQ(FileKindText(S_IFREG | 0644), "a regular file");
  EXPECT_EQ(FileKindText(S_IFDIR | 0755), "a directory");
  EXPECT_EQ(FileKindText(S_IFCHR | 0666), "a character device that is no terminal");
  EXPECT_EQ(FileKindText(S_IFIFO | 0600), "a pipe");
  EXPECT_EQ(FileKindText(S_IFSOCK | 0600), "a socket");
}

std::string CommOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// A child that keeps the device open, with a flock or without; this process has it open too,
// and is never named.
pid_t StartHolder(const char* device, bool withLock) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(device, O_RDWR | O_NOCTTY);
    const bool held = fd >= 0 && (!withLock || flock(fd, LOCK_EX | LOCK_NB) == 0);
    if (write(ready[1], held ? "y" : "n", 1) != 1) _exit(1);
    for (;;) pause();
  }
  char held = 'n';
  if (read(ready[0], &held, 1) != 1) held = 'n';
  close(ready[0]);
  close(ready[1]);
  return held == 'y' ? pid : -pid;
}

TEST(PortHoldersOf, NamesTheLockHolderElseEveryProcessWithTheDeviceOpen) {
  for (const bool withLock : {true, false}) {
    SCOPED_TRACE(withLock ? "flock" : "open descriptor");
    const PtyPair pty = OpenPtyPair();
    ASSERT_TRUE(pty.Valid());
    const pid_t holder = StartHolder(pty.device.c_str(), withLock);
    ASSERT_GT(holder, 0);
    const std::vector<PortHolder> holders = PortHoldersOf(pty.device);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, holder);
    EXPECT_EQ(holders[0].name, CommOf(getpid())) << "a fork keeps the name";
  }
}

}  // namespace
