// What the system shows about a device that could not be used as a port, for the link's reasons
// on POSIX (serial_reasons.h): the serial devices present, the device's group, mode and the
// user's membership, the processes that hold it, and what kind of file it is.
//
// PortHoldersOf looks in /proc/locks for a flock on the device first, then, when none is there,
// at the open descriptors under /proc/<pid>/fd that can be read; it leaves out the calling
// process and names each holder by /proc/<pid>/comm (no name where that cannot be read).
// ParseLockLine reads one line of /proc/locks, LockHoldersIn the holders its lines name for the
// device (each process once); for the tests.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_reasons.h"

namespace kestrani {

// /dev/serial/by-id/*, then the /dev/ttyUSB* and /dev/ttyACM* that no by-id name points at.
std::vector<std::string> PresentSerialDevices();

DeviceAccess DeviceAccessOf(const std::string& path);

std::vector<PortHolder> PortHoldersOf(const std::string& path);

// "a regular file", "a directory", "a character device that is no terminal", ...
std::string FileKindText(mode_t mode);

struct LockEntry {
  long pid = 0;
  unsigned deviceMajor = 0;
  unsigned deviceMinor = 0;
  unsigned long inode = 0;
};

// A lock held ("1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"); nothing for a waiter ("->") or
// a line of another form.
std::optional<LockEntry> ParseLockLine(std::string_view line);

std::vector<PortHolder> LockHoldersIn(const std::vector<std::string>& lines,
                                      const struct stat& device);

}  // namespace kestrani
