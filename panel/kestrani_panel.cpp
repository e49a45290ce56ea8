// kestrani-panel: the equipment's side of kestranid's ESPA 4.4.4 and TAP 1.8 inputs, to
// commission and test them: an ESPA station (master or slave) or a TAP sender.
//
// It opens its line (a pseudo-terminal of its own, a serial device or a TCP connection), sends
// the calls of the command line or of standard input, prints one line per event, lingers and
// ends. Exit status: 0 when every call was done, 1 when any was not or the line could not be
// opened, 2 for a bad command line.
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/espa_station.h"
#include "panel/panel_line.h"
#include "panel/panel_options.h"
#include "panel/panel_run.h"
#include "panel/tap_sender.h"
#include "sim/stop_request.h"

namespace kestrani::panel {
namespace {

std::unique_ptr<PanelEngine> MakeEngine(const PanelOptions& options, PanelMs now) {
  if (options.protocol == PanelProtocol::kEspa) {
    return std::make_unique<EspaStation>(options.role, options.station, options.peer, now);
  }
  TapSettings settings;
  settings.password = options.password;
  settings.blockBytes = options.blockBytes;
  settings.badChecksumBlock = options.badChecksumBlock;
  return std::make_unique<TapSender>(settings, now);
}

PanelMs SteadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace
}  // namespace kestrani::panel

int main(int argc, char** argv) {
  const kestrani::panel::ParsedPanelCommandLine parsed =
      kestrani::panel::ParsePanelCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::cout << kestrani::panel::kPanelUsage << '\n';
    return 0;
  }
  if (!parsed.options) {
    std::cerr << "kestrani-panel: " << parsed.error << " (kestrani-panel --help)\n";
    return 2;
  }
  const kestrani::panel::PanelOptions& options = *parsed.options;

  const kestrani::StopRequest stop;
  stop.StopOnSignals();

  std::string error;
  const std::optional<kestrani::panel::PanelLine> line =
      kestrani::panel::PanelLine::Open(options, error);
  if (!line) {
    std::cerr << "kestrani-panel: " << error << '\n';
    return 1;
  }
  if (!line->Announcement().empty()) std::cout << line->Announcement() << std::endl;

  const std::unique_ptr<kestrani::panel::PanelEngine> engine =
      kestrani::panel::MakeEngine(options, kestrani::panel::SteadyNow());
  const kestrani::panel::PanelStreams streams{line->Fd(), STDIN_FILENO, line->Pty(), std::cout,
                                              std::cerr};
  return kestrani::panel::RunPanel(options, *engine, streams, stop);
}
