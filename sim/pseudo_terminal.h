// The simulated line: a pseudo-terminal pair whose slave device is the port the program opens.
//
// The master side is the transmitter's end of the line; it is non-blocking. The slave side is set
// raw (9600 8N1, no translation, no echo) and one descriptor of it stays open here for the
// object's life, so that the master never sees a hang-up when the program closes the port
// between runs, and the simulator can empty the port's receive queue of stale bytes.
#pragma once

#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace kestrani {

class PseudoTerminal {
 public:
  // A new pair; nothing, with the reason in error, when the system refuses one.
  static std::optional<PseudoTerminal> Open(std::string& error);

  int Master() const { return master_.Get(); }
  int Slave() const { return slave_.Get(); }
  const std::string& DevicePath() const { return devicePath_; }

  // Ends the line: the program on the slave side sees a hang-up.
  void CloseMaster() { master_.Reset(); }

  // Drops what waits unread in the port's receive queue.
  void DropUnreadInput() const;

  // The number of bytes waiting unread in the port's receive queue.
  int UnreadInput() const;

 private:
  PseudoTerminal(UniqueFd master, UniqueFd slave, std::string devicePath)
      : master_(std::move(master)), slave_(std::move(slave)), devicePath_(std::move(devicePath)) {}

  UniqueFd master_;
  UniqueFd slave_;
  std::string devicePath_;
};

}  // namespace kestrani
