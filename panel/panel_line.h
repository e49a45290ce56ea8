// The panel's end of the line: a pseudo-terminal of its own (--pty), a serial device (--device) or
// a TCP connection (--connect), as one non-blocking descriptor to read and write.
//
// With --pty the slave side gets a symbolic link at the path given (sim/device_link.h) for as
// long as the object lives, and Announcement() is the "KESTRANI_PANEL=<slave>" line to print; a
// serial line (the pty's slave or the device) is set raw at the rate and framing given, without
// flow control. Everything opened is closed, and the link removed, when the object goes.
#pragma once

#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "panel/panel_options.h"
#include "sim/device_link.h"
#include "sim/pseudo_terminal.h"

namespace kestrani::panel {

class PanelLine {
 public:
  // Nothing, with the reason in error, when the line cannot be opened.
  static std::optional<PanelLine> Open(const PanelOptions& options, std::string& error);

  int Fd() const { return pty_ ? pty_->Master() : fd_.Get(); }
  // The pseudo-terminal of --pty; nothing for the other lines.
  const PseudoTerminal* Pty() const { return pty_ ? &*pty_ : nullptr; }
  const std::string& Announcement() const { return announcement_; }

 private:
  PanelLine() = default;

  std::optional<PseudoTerminal> pty_;
  std::optional<DeviceLink> link_;
  UniqueFd fd_;
  std::string announcement_;
};

// Sets a serial line raw at the settings given; false when it is no terminal or refuses them.
bool SetSerialLine(int fd, const SerialSettings& settings);

// A TCP connection to ADDR:PORT (a name or address, IPv6 in brackets); an invalid descriptor,
// with the reason in error, when there is none.
UniqueFd ConnectTcp(const std::string& target, std::string& error);

}  // namespace kestrani::panel
