// kestrani-sim: a paging transmitter on a pseudo-terminal, for trying and testing kestrani
// without hardware.
//
// It prints the device of the line and the environment setting that makes it port 6, then
// serves frames until SIGTERM or SIGINT (or, with --once, until the first frame has been
// answered), and exits with status 0; with --print-airtime it prints the frames' airtime
// instead and exits with status 0. Bad options give a usage line and status 2; a line, log
// or link that cannot be made gives a message and status 1.
#include <fcntl.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "sim/device_link.h"
#include "sim/frame.h"
#include "sim/frame_airtime.h"
#include "sim/pseudo_terminal.h"
#include "sim/sim_options.h"
#include "sim/stop_request.h"
#include "sim/transmitter.h"

namespace kestrani {
namespace {

int Fail(const std::string& message) {
  std::cerr << "kestrani-sim: " << message << '\n';
  return 1;
}

// --print-airtime: a line for each frame, in the order given.
void PrintAirtimes(const SimOptions& options) {
  for (const std::string& frame : options.airtimeFrames) {
    const std::optional<Airtime> airtime = FrameAirtime(CheckFrame(frame), options.airtimeBitRate);
    if (airtime) std::cout << AirtimeLine(*airtime) << '\n';
  }
}

}  // namespace
}  // namespace kestrani

using kestrani::DeviceLink;
using kestrani::Fail;
using kestrani::kSimUsage;
using kestrani::ParsedCommandLine;
using kestrani::PseudoTerminal;
using kestrani::SimOptions;
using kestrani::StopRequest;

int main(int argc, char** argv) {
  const ParsedCommandLine parsed =
      kestrani::ParseSimCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::cout << kSimUsage << '\n';
    return 0;
  }
  if (!parsed.options) {
    std::cerr << "kestrani-sim: " << parsed.error << '\n' << kSimUsage << '\n';
    return 2;
  }
  const SimOptions& options = *parsed.options;
  if (!options.airtimeFrames.empty()) {
    kestrani::PrintAirtimes(options);
    return 0;
  }

  const StopRequest stop;
  stop.StopOnSignals();

  kestrani::UniqueFd log;
  if (!options.logPath.empty()) {
    log.Reset(open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!log.Valid()) return Fail("cannot write the log " + options.logPath);
  }

  std::string error;
  std::optional<PseudoTerminal> line = PseudoTerminal::Open(error);
  if (!line) return Fail("no pseudo-terminal: " + error);

  const bool linked = !options.linkPath.empty();
  const std::optional<DeviceLink> link =
      linked ? DeviceLink::Create(options.linkPath, line->DevicePath(), error) : std::nullopt;
  if (linked && !link) return Fail("no link: " + error);

  std::cout << "device: " << line->DevicePath() << '\n'
            << "KESTRANI_COM6=" << line->DevicePath() << std::endl;
  kestrani::ServeLine(*line, options, stop, std::cout, log.Get());
  return 0;
}
