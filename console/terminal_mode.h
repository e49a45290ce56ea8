// Raw mode of a terminal, entered once and put back exactly as it was.
//
// Enter saves the terminal's settings and applies the changes at once (TCSANOW, so keys typed
// before stay waiting): for input no echo, no canonical mode, no signal keys (Ctrl+C and Ctrl+Z
// arrive as bytes 3 and 26), no flow control keys, no CR-to-LF translation, reads that return
// what is waiting; for output no post-processing (LF moves down and keeps the column). Restore
// puts the saved settings back; it is idempotent and async-signal-safe (tcsetattr only), so the
// destructor, an exit handler and a signal handler may all call it.
#pragma once

#include <signal.h>
#include <termios.h>

namespace kestrani {

class RawTerminalMode {
 public:
  RawTerminalMode() = default;
  RawTerminalMode(const RawTerminalMode&) = delete;
  RawTerminalMode& operator=(const RawTerminalMode&) = delete;
  ~RawTerminalMode() { Restore(); }

  // Both flags false changes nothing. False when the settings could not be read or applied.
  bool Enter(int fd, bool input, bool output);
  void Restore();
  bool Active() const { return active_ != 0; }

 private:
  int fd_ = -1;
  termios saved_{};
  volatile sig_atomic_t active_ = 0;
};

// The settings Enter applies, from the saved ones. Pure; exposed for tests.
termios RawSettings(const termios& saved, bool input, bool output);

}  // namespace kestrani
