// The airtime of a received frame, and the line kestrani-sim --print-airtime shows it in.
//
// FrameAirtime is PageAirtime (sim/airtime.h) of a well-formed frame's address and message, at
// the bit rate given; nothing for a malformed frame, which goes on no air. AirtimeLine writes it
// as `airtime: BITS bits, MS ms`, for example `airtime: 1120 bits, 934 ms` (the milliseconds
// rounded up, as the simulator waits them). Neither does any I/O.
#pragma once

#include <optional>
#include <string>

#include "sim/airtime.h"
#include "sim/frame.h"

namespace kestrani {

std::optional<Airtime> FrameAirtime(const FrameVerdict& verdict, unsigned bitRate);

std::string AirtimeLine(const Airtime& airtime);

}  // namespace kestrani
