// A program under a pseudo-terminal whose screen is read back through libvterm.
//
// Terminal opens a pty pair of the given size (openpty; the parent keeps the slave open too, so
// the terminal's settings and the last output outlive the program), records the slave's settings,
// then forks and runs the program with the slave as its controlling terminal and standard input,
// output and error. Everything the program prints is fed to a libvterm screen; what libvterm
// answers (to a cursor-position query, say) goes back to the program as a real terminal would.
//
// libvterm's defaults, relied on here: LF is a pure line feed (new-line mode off, so the column
// stays), CR goes to column 0, BS moves back one column, and UTF-8 is decoded (set on). The
// kernel's own output processing (OPOST, ONLCR) applies only while the program leaves it on.
//
// Reading the screen: rows() gives every row as UTF-8 with trailing blanks trimmed; usedRows()
// drops the empty rows at the bottom; scrolledOff() holds rows pushed off the top. The screen is
// only brought up to date inside the wait calls (and type()), never behind the test's back.
//
// Waiting: every wait blocks on the pty and the child (no spinning) until its condition holds,
// the program ends or the deadline passes. A failure message shows the whole screen. A row-wise
// text match: waitForText finds text inside one row.
//
// typeAhead: bytes the user typed before the program started. They go into the terminal's input
// queue before the fork, with echo and canonical mode off in the starting settings, so that the
// line discipline neither shows them nor holds them back for a line end.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/support/pty_pair.h"

struct VTerm;
struct VTermScreen;

namespace e2e {

struct TerminalOptions {
  int rows = 24;
  int cols = 80;
  Environment env;               // extra variables, applied last
  std::string lang = "C.UTF-8";  // LANG of the program; empty leaves it unset
  std::string typeAhead;         // typed before the program starts
};

struct CursorPosition {
  int row = 0;
  int col = 0;
  bool operator==(const CursorPosition& other) const {
    return row == other.row && col == other.col;
  }
};
std::ostream& operator<<(std::ostream& out, const CursorPosition& position);

class Terminal {
 public:
  Terminal(const std::string& program, const std::vector<std::string>& args,
           TerminalOptions options = {});
  ~Terminal();  // ends a program still running (SIGTERM, then SIGKILL)
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Success when the pty and the program could be started; else says why.
  testing::AssertionResult started() const;

  // Sends bytes to the program as keys: "\r" Enter, "\x7f" Backspace, "\x03" Ctrl+C, "\x1b[A".
  void type(std::string_view keys);

  testing::AssertionResult waitForText(std::string_view text, Duration timeout = kDeadline);
  testing::AssertionResult waitForRow(int index, std::string_view text,
                                      Duration timeout = kDeadline);
  testing::AssertionResult waitFor(const std::function<bool()>& condition, std::string_view what,
                                   Duration timeout = kDeadline);
  // Waits for the program's end and reads what it printed last.
  testing::AssertionResult waitForExit(Duration timeout = kDeadline);

  bool running();
  int exitStatus() const { return child_.status(); }  // -1 while running
  pid_t pid() const { return child_.pid(); }

  // What the program's output did to the terminal beyond the screen, in order: every terminal
  // property it set ("title=...", "cursorvisible=0", "reverse=1", ...) and "bell".
  const std::vector<std::string>& propertyChanges() const { return propertyChanges_; }

  // Every byte the program wrote to the terminal so far, raw.
  const std::string& output() const { return output_; }

  std::vector<std::string> rows() const;
  std::vector<std::string> usedRows() const;
  std::string row(int index) const;
  const std::vector<std::string>& scrolledOff() const { return scrolledOff_; }
  CursorPosition cursor() const;
  // The whole screen, numbered, with the cursor: for failure messages.
  std::string dump() const;

  const termios& settingsBefore() const { return before_; }
  termios settingsNow() const;

 private:
  void pump(Duration timeout);
  void drain();
  void feed(const char* bytes, std::size_t count);
  friend struct VTermHooks;

  std::string startError_;
  PtyPair pty_;
  termios before_{};
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int cols_ = 0;
  std::vector<std::string> scrolledOff_;
  std::vector<std::string> propertyChanges_;
  std::string output_;
  ChildProcess child_;
};

// Compares the settings a terminal program may change: c_iflag, c_oflag, c_cflag, c_lflag, c_cc.
testing::AssertionResult SameSettings(const termios& expected, const termios& actual);

}  // namespace e2e
