// Program-wide state: one instance for the run, shared by all stages.
//
// The stages hand results to each other only through it: COMPORTNR from the port check to the
// page send, S and STATUS from the page send to the answer wait, SERIALHANDLE from the open to
// every serial call, confirmed (and queuedAtGateway) from the answer wait to the exit status. Texts
// start empty and numbers 0.
#pragma once

#include <cstdint>

#include "base/short_text.h"
#include "link/serial.h"

constexpr std::int32_t BPS = 9600;  // line speed in bits per second

struct TProgramState {
  std::int32_t SERIALHANDLE = 0;    // handle of the open port, 0 when the open failed
  kestrani::ShortText COMPORTNAME;  // "COM" and the port number
  kestrani::ShortText S;            // the page frame, then the area the answer reads fill
  kestrani::ShortText TMPSTR;       // port text, then port number text, then "R" and address field
  kestrani::ShortText COMIN;        // answer characters collected by the answer wait
  std::int16_t COMPORTNR = 0;       // port number
  std::int16_t WRITECOUNT = 0;      // frame length handed to the write
  std::int32_t STATUS = 0;          // result of the last write or read, -1 after the end marker
  TSERIALFLAGS FLAGS = 0;           // options for SERSETPARAMS; always the empty set
  std::int16_t ERRORCODE = 0;       // error position from parsing the port text
  bool confirmed = false;           // the answer wait ended at the end marker followed by O K
  bool queuedAtGateway = false;     // a gateway took the page and has not yet had it confirmed
};

namespace kestrani {

// The one instance for the run.
TProgramState& ProgramState();

}  // namespace kestrani
