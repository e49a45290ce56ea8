// What the end-to-end tests of kestrani share: the binaries under test, the launcher of piped runs
// (native or under Wine, launcher.h), a page job (the simulator with the program's port 6 pointed
// at it), the expected frame, and the check of a run's end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/launcher.h"

namespace e2e {

inline const std::string kProgram = KESTRANI_PROGRAM;
inline const std::string kSimulatorProgram = KESTRANI_SIM;

// Starts the program of a piped run: the native one, or kestrani.exe under Wine.
inline const Launcher& Piped() {
  static const Launcher launcher = Launcher::FromEnvironment(kProgram);
  return launcher;
}

// The simulator with `options`, as the port 6 of a piped run.
inline std::vector<std::string> PipedSimulator(std::vector<std::string> options = {}) {
  return Piped().simulatorOptions(std::move(options));
}

// The simulator with `simOptions`, and the program under a terminal with `args` and its port 6
// pointed at the simulator.
class Job {
 public:
  Job(std::vector<std::string> simOptions, const std::vector<std::string>& args,
      TerminalOptions options = {})
      : sim(kSimulatorProgram, std::move(simOptions)),
        term(kProgram, args, WithPort(std::move(options))) {}

  Simulator sim;
  Terminal term;

 private:
  TerminalOptions WithPort(TerminalOptions options) const {
    options.env.push_back(sim.portVariable(6));
    return options;
  }
};

// The page frame: start byte, R, the address field, separator, the message, end byte.
inline std::string Frame(const std::string& addressField, const std::string& message) {
  return "\x19R" + addressField + "\x8A" + message + "\x18";
}

// The lines a page to port 6 shows up to the answer wait, for a message that fits in one row.
inline std::vector<std::string> SendLines(const std::string& address, const std::string& message,
                                          int frameLength) {
  const std::string count = std::to_string(frameLength);
  return {"Using now: COM6", "Adress is valid: " + address + " [0000008..2097151]",
          "MSG: " + message, "Status: " + count + ", WriteCount: " + count,
          "Waiting for answer after sending"};
}

// Waits for the program's end, then checks its exit status and that it put the terminal's
// settings back as they were before it started.
inline void ExpectEnd(Terminal& term, int status) {
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(term.exitStatus(), status) << term.dump();
  EXPECT_TRUE(SameSettings(term.settingsBefore(), term.settingsNow()));
}

// Rows of a terminal with one line of standard error among them: checks the rows before and
// after it, and gives the line rebuilt from the rows it wrapped into (each padded back to the
// terminal's width but the last).
inline testing::AssertionResult ReasonBetween(const std::vector<std::string>& rows,
                                              const std::vector<std::string>& before,
                                              const std::vector<std::string>& after,
                                              std::string& reason, std::size_t cols = 80) {
  if (rows.size() <= before.size() + after.size()) {
    return testing::AssertionFailure() << "no row between the expected ones";
  }
  const auto afterStart = rows.end() - static_cast<std::ptrdiff_t>(after.size());
  if (!std::equal(before.begin(), before.end(), rows.begin()) ||
      !std::equal(after.begin(), after.end(), afterStart)) {
    return testing::AssertionFailure() << "the rows around the reason differ";
  }
  reason.clear();
  for (auto row = rows.begin() + static_cast<std::ptrdiff_t>(before.size()); row != afterStart;
       ++row) {
    if (!reason.empty()) reason.resize(((reason.size() + cols - 1) / cols) * cols, ' ');
    reason += *row;
  }
  return testing::AssertionSuccess();
}

template <typename T>
std::vector<T> Join(std::vector<T> first, const std::vector<T>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace e2e
