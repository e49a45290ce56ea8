/*
 * Builds a launcher once from the test run's environment, and starts each piped run either as the
 * native program or as wine with the Windows executable. A non-empty KESTRANI_WINE_EXE selects
 * Wine, and every method branches on it.
 */
#include "tests/e2e/launcher.h"

#include <cstdlib>
#include <string>

namespace e2e {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty variables both give "", so an empty KESTRANI_WINE_EXE means a native run.
  return value != nullptr ? value : "";
}

}  // namespace

Launcher Launcher::FromEnvironment(const std::string& nativeProgram) {
  Launcher launcher;
  launcher.nativeProgram_ = nativeProgram;
  launcher.wineExe_ = Variable("KESTRANI_WINE_EXE");
  launcher.com6Link_ = Variable("KESTRANI_WINE_COM6_LINK");
  return launcher;
}

std::vector<std::string> Launcher::simulatorOptions(std::vector<std::string> options) const {
  if (underWine()) {
    options.emplace_back("--link");
    options.push_back(com6Link_);
  }
  return options;
}

Environment Launcher::portVariables(const Simulator& sim) const {
  if (underWine()) return {};
  return {sim.portVariable(6)};
}

Environment Launcher::missingPort(int n) const {
  if (underWine()) return {};
  return {{"KESTRANI_COM" + std::to_string(n), "/nonexistent/kestrani-port"}};
}

std::vector<std::string> Launcher::command() const {
  // env finds wine on the search path, which execve alone does not.
  if (underWine()) return {"/usr/bin/env", "wine", wineExe_};
  return {nativeProgram_};
}

PipedResult Launcher::run(const std::vector<std::string>& args, PipedOptions options) const {
  std::vector<std::string> words = command();
  const std::string program = words.front();
  // Under Wine the program is /usr/bin/env, and "wine" and the executable come before the caller's
  // arguments.
  words.erase(words.begin());
  words.insert(words.end(), args.begin(), args.end());
  // options is a copy, so the caller's timeout stays as it was: 200 ms becomes 5200 ms under Wine.
  options.timeout += startAllowance();
  return RunPiped(program, words, options);
}

}  // namespace e2e
