// Line settings of a serial port as a termios record.
//
// MakeLineSettings turns a termios record into raw mode with the given speed and framing: no
// input or output translation, no echo, no signals, no software flow control, parity never
// tested on input, the modem status lines ignored (CLOCAL), the receiver on, reads that return at
// once (VMIN 0, VTIME 0), and RTS/CTS flow control only with RTSCTSFLOWCONTROL. It leaves the
// record untouched and returns false when the speed, the data bits or the parity have no termios
// form. SameLineSettings tells whether a record read back from the device holds everything
// MakeLineSettings decides, so that a driver that quietly drops a setting is noticed.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "link/serial.h"

namespace kestrani {

// The termios speed code of a standard rate in bits per second; nothing for any other rate.
std::optional<speed_t> SpeedCode(std::int32_t bitsPerSecond);

// The rate in bits per second of a termios speed code of that table; nothing for B0 or a code
// it does not hold. The one table of rates both directions use.
std::optional<std::int32_t> BitsPerSecondOf(speed_t code);

bool MakeLineSettings(termios& settings, std::int32_t bitsPerSecond, std::int32_t dataBits,
                      TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags);

bool SameLineSettings(const termios& wanted, const termios& applied);

}  // namespace kestrani
