// The settings step that SEROPEN and SERSETPARAMS share, one definition per platform
// (serial_posix.cpp, serial_win32.cpp). Internal to the serial link; its tests use it too.
//
// Applies the line settings and returns true when every step succeeded. Every step runs even
// after an earlier one failed; handle 0 touches nothing and gives false.
#pragma once

#include <cstdint>

#include "link/serial.h"

bool SERAPPLYPARAMS(TPortHandle handle, std::int32_t bitsPerSecond, std::int32_t dataBits,
                    TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags);
