// The simulated transmitter at work on its line.
//
// ServeLine reads the bytes that arrive on the line, cuts them into frames, reports each frame
// (its bytes in hex, then the decoded address and message or why it is malformed) and answers it
// as the options say: 0x19 'O' 'K' or 0x19 'E' 'R' by default, scripted chunks, nothing, or a
// flood of 'x', after --delay (and, with an airtime, after the time the page needs on air). A
// frame begun but not ended is taken as it is once the line has been quiet for a
// second. When a new frame begins, bytes of earlier answers still unread in the port are dropped,
// so that a new run of the program does not take them for the answer to its frame.
//
// It returns when the stop is requested or, with once, after the first frame has been answered;
// with once it then closes the line, after the program has taken the answer or after two
// seconds, so that the program sees a hang-up. Writes to the line never block: they give up
// when the line has taken nothing for a while. Every received byte goes to logFd (when it is not
// -1) right after it was read; report lines are flushed as they are written.
#pragma once

#include <ostream>

#include "sim/pseudo_terminal.h"
#include "sim/sim_options.h"
#include "sim/stop_request.h"

namespace kestrani {

void ServeLine(PseudoTerminal& line, const SimOptions& options, const StopRequest& stop,
               std::ostream& report, int logFd = -1);

}  // namespace kestrani
