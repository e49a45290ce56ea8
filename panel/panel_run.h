// The panel's run: the engine driven on its line until the calls are done and the linger is over.
//
// The calls of the command line are handed over at the start; without any, call lines are read
// from input (one per line, at most kPanelLongestCallLine bytes; a bad or too long one is told on
// the error stream and counts as a call that failed) until its end, no more than
// kPanelMostWaitingCalls of them waiting for their outcome at a time. Once input is over and the
// engine has settled, the link goes on for the linger time, then the engine finishes its session.
// Every event is a line on out; with trace, every chunk of bytes read or written is a line "RX"
// or "TX" and the bytes in hex on err. A stop request ends the run at once, failing what is left.
// On a pseudo-terminal of its own, bytes that begin with EOT (a poll, or the end of a transfer)
// first drop what still waits unread on the other side: a program that opens the line late
// then reads one poll, not every poll it missed.
// The result is the exit status: 0 when every call was done, 1 when any was not.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "panel/panel_engine.h"
#include "panel/panel_options.h"
#include "sim/pseudo_terminal.h"
#include "sim/stop_request.h"

namespace kestrani::panel {

inline constexpr std::size_t kPanelLongestCallLine = 4096;
inline constexpr int kPanelMostWaitingCalls = 64;

struct PanelStreams {
  int line = -1;                        // the line, non-blocking
  int input = -1;                       // call lines, used only when the command line gave none
  const PseudoTerminal* pty = nullptr;  // the line's pseudo-terminal, when it is one
  std::ostream& out;
  std::ostream& err;
};

int RunPanel(const PanelOptions& options, PanelEngine& engine, const PanelStreams& streams,
             const StopRequest& stop);

// Bytes as a trace line: the direction and each byte as two hex digits, e.g. "TX 04 32 05".
std::string TraceLine(const char* direction, const std::string& bytes);

}  // namespace kestrani::panel
