// Console layer: everything the program shows, and its one line of input.
//
// How it fits together
//   Output  WRITETEXT and its kin fill the output buffer (output_buffer.h); ENDLINE, ENDWRITE or
//           a full buffer hand its bytes to the platform part, which carries them out on the
//           drawing model (drawing_model.h): one cell per byte, shown with the glyph of
//           glyphs.h, and the model's effects turned into terminal bytes (terminal_render.h) or
//           console calls. When standard output is not a terminal the bytes go to it as written.
//   Keys    the platform part reads what is waiting and decodes it into keys (key.h): terminal
//           bytes through key_decoder.h and key_stream.h, console input events on Windows. The
//           shared front (console_front.cpp) queues them and keeps the one-key store PENDINGKEY.
//   Line    READLINE takes keys from PENDINGKEY and the queue and edits the line
//           (line_editor.h), echoing through the same output path.
//
// Which file does what
//   console_front.cpp    this header's functions on top of console_backend.h (the platform part)
//   console_posix.cpp    the platform part on POSIX: terminal_mode.h (raw mode and its restore on
//                        every exit path), terminal_render.h (drawing), key_stream.h (keys)
//   console_win32.cpp    the platform part on Windows: console_state_win32.h (saved state and
//                        its restore), screen_painter_win32.h (drawing into the screen buffer),
//                        code_page_win32.h, key_events_win32.h (console input events),
//                        stream_reader_win32.h (the reader thread for piped input)
//   number_text.h        decimal texts and field widths
//
// The contract
// CONSOLEINIT takes over standard output and standard input. Writes collect in a 256-byte output
// buffer (a full buffer is drawn and emptied); ENDLINE appends CR LF and draws, ENDWRITE draws
// without a line end. On a terminal the bytes go through the drawing model (7 nothing, 8 back
// unless in the first column, 10 down in the same column, 13 to the first column, every other byte
// one character cell, Windows-1252 and the console's glyphs for control bytes); no byte of the
// program's data ever reaches the terminal as a control byte or an escape sequence. When standard
// output is not a terminal the bytes go to it as written, CR LF included.
//
// Field width: a text shorter than the width gets blanks in front; a longer one is written whole.
// Numbers are plain decimal with a minus sign when negative.
//
// Keys: KEYPRESSED never waits; a key it finds stays in the one-key store PENDINGKEY until the
// next key read, so the key that ends the answer wait is the first key READLINE gets. Ctrl+C is
// an ordinary key (character 3). When standard input is not a terminal, a byte waiting or the
// end of input counts as a key press, and READLINE ends at a newline or at the end of input.
//
// Standard error: ConsoleReport writes one line for a person there (a reason, a trace line)
// without putting the drawing out of step. It draws the output waiting in the buffer first. When
// standard error is the terminal the console draws on, the line goes through the drawing model,
// at the start of a row (a row is begun when the cursor is not at one), as Windows-1252 converted
// from UTF-8, followed by CR LF, so that the model still knows the cursor and the rows. On any
// other terminal it is the line and CR LF; on anything else the line and "\n".
//
// No operation reports an error or stops the program. CONSOLEFINAL (and every exit path,
// signals included) puts the terminal settings back exactly as they were.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/deadline.h"

void CONSOLEINIT();
void WRITETEXT(std::string_view text, int width = 0);
void WRITEINT(std::int32_t value, int width = 0);
void WRITEUINT(std::uint32_t value, int width = 0);
void WRITECHAR(unsigned char byte, int width = 0);
void ENDLINE();
void ENDWRITE();
bool KEYPRESSED();
void READLINE();
void CONSOLEFINAL();

namespace kestrani {

void ConsoleReport(std::string_view line);

// Blocks, without using the processor, until a key press may be waiting, the port behind
// `portWaitable` (from SerialWaitable; -1 for none) has input, or timeoutMs milliseconds have
// passed (kNoTimeLimit: no limit). Returns at once when PENDINGKEY holds a key. A port that hangs
// up or fails ends the wait in which it does, so that the caller reads it once more and learns why;
// it is not waited on again. Once the input has ended it is not waited on either: then only the
// port and the time end the wait (at once when neither can).
void ConsoleWaitInput(std::intptr_t portWaitable, int timeoutMs = kNoTimeLimit);

// True when standard input is a terminal (a console on Windows), where a person types the keys.
bool ConsoleInputInteractive();

// KEYPRESSED for a wait that the end of the input must not end: a key that is waiting goes into
// PENDINGKEY and gives true, as there; the end of the input gives false and stays for the next
// key read (READLINE still ends at it).
bool KeyTyped();

}  // namespace kestrani
