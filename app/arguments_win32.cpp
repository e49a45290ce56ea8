// The argument list on Windows: the process's command line as one text in the ANSI code page,
// split by the program's own rules, and the path of the program file as argument 0.

#include <windows.h>

#include <string>
#include <vector>

#include "app/argument_list.h"
#include "app/command_line.h"

namespace kestrani {

namespace {

// The full path of the program file; grows the buffer until the path fits.
std::string ModulePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return std::string();  // longer than any path the system allows
    path.resize(path.size() * 2);
  }
}

}  // namespace

void LoadArgumentList(int /*argc*/, char** /*argv*/) {
  const char* commandLine = GetCommandLineA();
  SetArgumentList(SplitCommandLine(commandLine ? commandLine : ""), ModulePath());
}

}  // namespace kestrani
