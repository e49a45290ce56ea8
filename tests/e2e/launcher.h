// How the end-to-end tests start the program for a run with standard input and output as pipes:
// the native program, or kestrani.exe under Wine, chosen once for the whole test run.
//
// Natively, the program is the one built beside the tests, and port n is the device the variable
// KESTRANI_COM<n> names. With KESTRANI_WINE_EXE set (scripts/test-windows sets it), that
// kestrani.exe runs through `wine` in the prefix WINEPREFIX names, and its COM6 is the path
// KESTRANI_WINE_COM6_LINK in Wine's port table: a simulator for port 6 is started with `--link`
// to that path, so runs under Wine share it and must not run in parallel. COM7 maps to nothing
// there, and COM12 is none of Wine's ports. Wine takes about a second to start, which
// startAllowance() gives every time limit.
//
// A case that Wine cannot show names its reason (kWine*, below); under Wine the test reports it
// as skipped with that reason.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/piped_run.h"
#include "tests/e2e/simulator.h"

namespace e2e {

class Launcher {
 public:
  // From the environment of the test run; `nativeProgram` when it names no Windows program.
  static Launcher FromEnvironment(const std::string& nativeProgram);

  bool underWine() const { return !wineExe_.empty(); }

  // The simulator's options with what makes it the program's port 6.
  std::vector<std::string> simulatorOptions(std::vector<std::string> options) const;
  // The variables that point the program's port 6 at the simulator (none under Wine).
  Environment portVariables(const Simulator& sim) const;
  // The variables that leave port n (7 or 12) without a device: natively KESTRANI_COM<n> names a
  // path that does not exist; under Wine none are needed.
  Environment missingPort(int n) const;

  // The command that starts the program, before its own arguments.
  std::vector<std::string> command() const;
  // Runs the program with `args`; the time limit is the caller's plus startAllowance().
  PipedResult run(const std::vector<std::string>& args, PipedOptions options = {}) const;
  Duration startAllowance() const { return underWine() ? Duration{5000} : Duration{0}; }

 private:
  std::string nativeProgram_;
  std::string wineExe_;
  std::string com6Link_;
};

// Behaviours that Wine cannot show, each with its reason.
inline constexpr const char* kWineSecondOpen =
    "known Wine limit: a second open of a serial port succeeds under Wine, even by a second "
    "kestrani.exe under the same wine server: Wine neither locks the device nor keeps another "
    "open off it for the share mode 0";
inline constexpr const char* kWineBestFitCommandLine =
    "known Wine limit: Wine converts a Unix command line to the ANSI code page itself, with the "
    "best-fit mapping of Windows (an Omega becomes O, a character outside the basic plane two "
    "?), before the program sees it";
inline constexpr const char* kWineQuoteInAnArgument =
    "known Wine limit: Wine writes a double quote inside a Unix argument as \\\" into the Windows "
    "command line, and the program's own splitting knows no escape, so a backslash arrives in "
    "its place";
inline constexpr const char* kWineBothStandardDescriptorsClosed =
    "known Wine limit: with standard input and output both closed, Wine's own connection to its "
    "server takes descriptor 1, which Wine then hands to the program as standard output; the "
    "program's lines go into that connection and the process ends before the frame is sent";
inline constexpr const char* kWineInvalidUtf8 =
    "known Wine limit: Wine converts a Unix command line from UTF-8 itself, so bytes that are no "
    "UTF-8 never reach the program as they were";

}  // namespace e2e
