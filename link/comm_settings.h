// The line settings and time-outs the Windows serial link hands to the system, built without I/O.
//
// DcbRecord has the layout of the Win32 DCB (28 bytes, the same field order, the bit fields as one
// 32-bit flag word), so the Windows link copies it into a DCB as it stands and a test can check it
// field by field on any platform. CommTimeoutsRecord mirrors COMMTIMEOUTS, in milliseconds.
#pragma once

#include <cstdint>

#include "link/serial.h"

namespace kestrani {

struct DcbRecord {
  std::uint32_t DCBlength;
  std::uint32_t BaudRate;
  std::uint32_t Flags;  // fBinary .. fAbortOnError, bit 0 first
  std::uint16_t wReserved;
  std::uint16_t XonLim;
  std::uint16_t XoffLim;
  std::uint8_t ByteSize;
  std::uint8_t Parity;
  std::uint8_t StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  std::uint16_t wReserved1;
};
static_assert(sizeof(DcbRecord) == 28, "DcbRecord must have the size of the Win32 DCB");

// Bits of DcbRecord::Flags.
constexpr std::uint32_t kDcbBinary = 1u << 0;       // fBinary
constexpr std::uint32_t kDcbOutxCtsFlow = 1u << 2;  // fOutxCtsFlow
constexpr std::uint32_t kDcbRtsControlShift = 12;   // fRtsControl, two bits
constexpr std::uint32_t kDcbRtsControlHandshake = 2u << kDcbRtsControlShift;

// Parity and StopBits codes of the DCB.
constexpr std::uint8_t kDcbNoParity = 0;
constexpr std::uint8_t kDcbOddParity = 1;
constexpr std::uint8_t kDcbEvenParity = 2;
constexpr std::uint8_t kDcbOneStopBit = 0;
constexpr std::uint8_t kDcbTwoStopBits = 2;

struct CommTimeoutsRecord {
  std::uint32_t ReadIntervalTimeout;
  std::uint32_t ReadTotalTimeoutMultiplier;
  std::uint32_t ReadTotalTimeoutConstant;
  std::uint32_t WriteTotalTimeoutMultiplier;
  std::uint32_t WriteTotalTimeoutConstant;
};

constexpr std::uint32_t kReadReturnsAtOnce = 0xFFFFFFFF;  // MAXDWORD as the read interval
constexpr std::uint32_t kWriteTimeoutMs = 30000;
constexpr std::uint32_t kCommQueueBytes = 2048;  // receive and transmit queue sizes

// The DCB for the given settings: 8N1-style fields from the arguments, no flow control unless
// RTSCTSFLOWCONTROL, DTR and RTS off, no byte taken as XON/XOFF, error, end or event character.
DcbRecord BuildDcb(std::int32_t bitsPerSecond, std::int32_t dataBits, TPARITYTYPE parity,
                   std::int32_t stopBits, TSERIALFLAGS flags);

// The time-outs of an open port: reads return at once, writes end after 30 seconds.
CommTimeoutsRecord PortTimeouts();

// The time-outs a read sets before it reads: the read fields that make it return at once,
// the multiplier and the write fields as they were.
CommTimeoutsRecord ReadTimeouts(CommTimeoutsRecord current);

}  // namespace kestrani
