// The serial device of an equipment's input, opened for the event loop: read and write, without
// waiting and without becoming the controlling terminal, locked (flock) so that no other program
// of ours takes it, raw at the input's rate and framing (the link's line settings, parity
// generated on output and not checked on input; a pseudo-terminal, which has neither, at the rate
// alone), reads that wait for one byte (VMIN 1) so that a
// read with nothing to give says "again" and never "end", and what came before the open dropped.
#pragma once

#include <string>

#include "base/unique_fd.h"
#include "gateway/config/serial_line.h"

namespace kestrani {

// The open device, or an invalid one and why not ("no such file", "in use by another program",
// "not a terminal", "9600 7E1 cannot be set: ...").
UniqueFd OpenInputDevice(const std::string& path, const SerialLine& line, std::string& reason);

}  // namespace kestrani
