// A pseudo-terminal pair for a test: the master end (the far end of a serial line, or the keyboard
// and screen of a terminal) and the slave end, the device that a program opens by the name
// `device`. Both ends stay open until their UniqueFd goes, so the line never hangs up by itself,
// and neither is inherited by a program the test starts (close on exec).
//
// OpenPtyPair gives the slave the window size `size` when there is one; the pair is not valid
// (both descriptors -1) when the system gives no pseudo-terminal.
#pragma once

#include <sys/ioctl.h>

#include <string>

#include "base/unique_fd.h"

struct PtyPair {
  kestrani::UniqueFd master;
  kestrani::UniqueFd slave;
  std::string device;

  bool Valid() const { return master.Valid() && slave.Valid(); }
};

PtyPair OpenPtyPair(const winsize* size = nullptr);
