// The command line of kestrani-panel.
//
//   kestrani-panel --espa master|slave [--station C] [--peer C] LINE-OPTIONS [CALL...]
//   kestrani-panel --tap [--password PW] [--block-bytes N] [--bad-checksum K] LINE-OPTIONS
//                  [CALL...]
//   LINE-OPTIONS: --pty LINKPATH | --device PATH | --connect ADDR:PORT (TAP only),
//                 [--line "RATE FRAMING"] [--linger MS] [--trace]
//
// Station addresses are one digit, different from each other: as master 1 (ours) and 2 (the
// peer's), as slave 2 and 1. The password is at most 6 printable characters; --block-bytes takes
// 1..230 (230 when not given), --bad-checksum a block number from 1. --line takes a rate and a
// framing such as "9600 7E1" (data bits 7 or 8, parity N, E or O, stop bits 1 or 2; 9600 8N1 for
// ESPA and 9600 7E1 for TAP when not given) and is refused with --connect. --linger is 1000 ms
// when not given. Each CALL is checked here (espa_call_line.h, tap_call_line.h); a bad one is a
// bad command line. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "panel/espa_station.h"
#include "panel/panel_item.h"

namespace kestrani::panel {

enum class PanelProtocol { kEspa, kTap };
enum class PanelLineKind { kPty, kDevice, kConnect };

struct SerialSettings {
  unsigned rate = 9600;
  int dataBits = 8;
  char parity = 'N';  // N, E or O
  int stopBits = 1;
};

struct PanelOptions {
  PanelProtocol protocol = PanelProtocol::kEspa;
  EspaRole role = EspaRole::kMaster;
  char station = '1';
  char peer = '2';
  std::string password;
  std::size_t blockBytes = 230;
  int badChecksumBlock = 0;
  PanelLineKind lineKind = PanelLineKind::kPty;
  std::string lineTarget;  // the link path, the device or ADDR:PORT
  SerialSettings serial;
  int lingerMs = 1000;
  bool trace = false;
  std::vector<PanelItem> calls;  // numbered from 1
};

struct ParsedPanelCommandLine {
  std::optional<PanelOptions> options;  // nothing when the command line is bad or asks for help
  bool help = false;
  std::string error;
};

extern const char kPanelUsage[];

ParsedPanelCommandLine ParsePanelCommandLine(const std::vector<std::string>& arguments);

// "9600 7E1" as settings; nothing when the text is no such pair.
std::optional<SerialSettings> ParseSerialSettings(const std::string& text);

// A call line of the protocol given.
CallLineResult ParseCallLine(PanelProtocol protocol, const std::string& line);

}  // namespace kestrani::panel
