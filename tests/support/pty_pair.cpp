/*
 * Opens a pseudo-terminal pair with openpty, makes both ends close-on-exec and records the slave's
 * device name. If openpty fails, the pair comes back empty.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <pty.h>

namespace {

void SetCloseOnExec(int fd) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

PtyPair OpenPtyPair(const winsize* size) {
  int master = -1;
  int slave = -1;
  char name[128] = {};
  PtyPair pair;
  if (openpty(&master, &slave, name, nullptr, size) != 0) return pair;
  SetCloseOnExec(master);
  SetCloseOnExec(slave);
  pair.master.Reset(master);
  pair.slave.Reset(slave);
  pair.device = name;
  return pair;
}
