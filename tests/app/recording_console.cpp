/*
 * Stands in for the console in unit tests: each write routine appends its text to one process-wide
 * string rather than a terminal. The input and key routines do nothing or answer at once.
 */
#include "tests/app/recording_console.h"

#include <string>

#include "console/console.h"

namespace {

// Right-aligns text in width with leading blanks, so WRITEINT(5, 3) gives "  5". Text at least as
// long as width is appended whole, never cut.
void Pad(std::string_view text, int width) {
  if (width > static_cast<int>(text.size())) {
    RecordedOutput().append(static_cast<std::size_t>(width) - text.size(), ' ');
  }
  RecordedOutput().append(text);
}

}  // namespace

std::string& RecordedOutput() {
  static std::string output;
  return output;
}

void CONSOLEINIT() {}
void WRITETEXT(std::string_view text, int width) {
  Pad(text, width);
}
void WRITEINT(std::int32_t value, int width) {
  Pad(std::to_string(value), width);
}
void WRITEUINT(std::uint32_t value, int width) {
  Pad(std::to_string(value), width);
}
void WRITECHAR(unsigned char byte, int width) {
  Pad(std::string(1, static_cast<char>(byte)), width);
}
void ENDLINE() {
  RecordedOutput() += "\r\n";
}
void ENDWRITE() {}
bool KEYPRESSED() {
  return true;
}
void READLINE() {}
void CONSOLEFINAL() {}
namespace kestrani {

void ConsoleWaitInput(std::intptr_t /*portWaitable*/, int /*timeoutMs*/) {}
void ConsoleReport(std::string_view /*line*/) {}
bool ConsoleInputInteractive() {
  return false;
}
bool KeyTyped() {
  return true;
}

}  // namespace kestrani
