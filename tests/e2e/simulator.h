// The transmitter simulator, kestrani-sim, as a fixture: started with options, stopped at the end.
//
// Simulator starts the simulator with the caller's options plus `--log <temp dir>/received`, and
// reads the first two lines it prints, "device: /dev/pts/N" and "KESTRANI_COM6=/dev/pts/N".
// portVariable(n) gives the variable that points the program's port n at the simulator
// (KESTRANI_COM<n>=<device>). received() is every byte the simulator got, raw, from its log;
// waitForReceived waits (without spinning) until at least a count of them have come. The
// destructor stops the simulator with SIGTERM and removes the log.
//
// Options the simulator takes: --reply HEX (repeatable: one chunk each, such as 41 or 194f4b,
// written apart; replaces the default answer 19 4F 4B), --delay MS (before the first chunk,
// default 20), --gap MS (between chunks, default 100), --airtime BITRATE (512, 1200 or 2400: a
// well-formed page is answered after its POCSAG airtime, --delay then on top and 0 unless given),
// --silent, --flood BYTES, --once, --link PATH.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/support/temp_dir.h"

namespace e2e {

class Simulator {
 public:
  Simulator(const std::string& program, std::vector<std::string> options = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Success when the simulator runs and named its device; else says why.
  testing::AssertionResult started() const;

  const std::string& device() const { return device_; }
  std::pair<std::string, std::string> portVariable(int port = 6) const;

  std::string received() const;
  testing::AssertionResult waitForReceived(std::size_t count, Duration timeout = kDeadline);

  // What the simulator printed after its first two lines, up to now.
  std::string laterOutput();

 private:
  bool readLine(std::string& line, std::chrono::steady_clock::time_point deadline);

  TempDir dir_;
  std::string logPath_;
  std::string startError_;
  std::string device_;
  std::string pending_;
  int out_ = -1;
  ChildProcess child_;
};

// Bytes as two-digit hex, for comparing frames with a readable failure message.
std::string Hex(const std::string& bytes);

}  // namespace e2e
