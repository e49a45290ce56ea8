// What the console layer needs from the platform; one implementation per platform
// (console_posix.cpp, console_win32.cpp). The shared front (console_front.cpp) keeps the output
// buffer, PENDINGKEY, the queue of decoded keys and the line read, and calls only these.
//
// None of them reports an error or throws; a failing system call is ignored.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "base/deadline.h"
#include "console/key.h"

namespace kestrani {

// Takes over standard output and standard input (CONSOLEINIT's platform steps).
void BackendOpen();

// Puts back what BackendOpen changed. Idempotent, and safe to call on any exit path.
void BackendClose();

// Draws bytes from the output buffer: through the drawing model onto a console or terminal,
// or, when standard output is neither, as the bytes themselves.
void BackendDraw(std::string_view bytes);

// Writes one line and its line end on standard error (ConsoleReport, console.h); the output
// buffer has been drawn before.
void BackendReport(std::string_view line);

// Erases the cell before the cursor (the line read's Backspace).
void BackendEraseBack();

// Appends the keys that are waiting now, in order; never waits. When the input has ended or
// cannot be read, appends kEndOfInput, on every call from then on.
void BackendTakeWaitingKeys(std::deque<Key>& keys);

// Blocks, without using the processor, until a key may be waiting, the input ends, the port
// behind portWaitable (-1 for none) has input, or timeoutMs milliseconds have passed
// (kNoTimeLimit: no limit). A port that hangs up or fails is not waited on again; the wait in which
// it hangs up ends. Input that has ended is not waited on: then only the port and the time end the
// wait, and it returns at once when neither can.
void BackendWaitForInput(std::intptr_t portWaitable, int timeoutMs);

// True when standard input is a terminal or console.
bool BackendInputInteractive();

}  // namespace kestrani
