// Lines for a person on standard error: why something failed, a trace of the wire.
//
// WriteDiagnosticLine puts "kestrani: " in front of the text, replaces every control byte and
// every byte that is no valid UTF-8 with '?', so that nothing from outside (a device path, a
// byte from the line) can act on a terminal, and hands the line, without its line end, to the
// writer that SetDiagnosticWriter installed. The program installs the console's ConsoleReport,
// which keeps the console's drawing in step; without a writer the line goes to standard error
// followed by "\n".
#pragma once

#include <string>
#include <string_view>

namespace kestrani {

using DiagnosticWriter = void (*)(std::string_view line);

// nullptr puts the plain standard error writer back.
void SetDiagnosticWriter(DiagnosticWriter writer);

void WriteDiagnosticLine(std::string_view text);

// The line WriteDiagnosticLine hands on for a text. Pure.
std::string DiagnosticLine(std::string_view text);

}  // namespace kestrani
