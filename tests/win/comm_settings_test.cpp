// The line settings and time-outs the Windows link hands to the system.

#include "link/comm_settings.h"

#include <gtest/gtest.h>

using namespace kestrani;

namespace {

// With no flow-control option only the flag word's binary bit (0x0001) is set; DCBlength 28 is the
// size of the system's DCB, and Parity 0 and StopBits 0 are its codes for no parity and one stop
// bit.
TEST(BuildDcb, OpenSettingsAreTheWholeRecord) {
  const DcbRecord dcb = BuildDcb(9600, 8, PARITYNONE, 1, 0);
  EXPECT_EQ(dcb.DCBlength, 28u);
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.Flags, 0x0001u);
  EXPECT_EQ(dcb.wReserved, 0);
  EXPECT_EQ(dcb.XonLim, 512);
  EXPECT_EQ(dcb.XoffLim, 1);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, 0);
  EXPECT_EQ(dcb.StopBits, 0);
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);
  EXPECT_EQ(dcb.ErrorChar, 0);
  EXPECT_EQ(dcb.EofChar, 0);
  EXPECT_EQ(dcb.EvtChar, 0);
  EXPECT_EQ(dcb.wReserved1, 0);
}

// 0x2005 is the binary bit 0x0001, the CTS output bit 0x0004 and RTS handshake 0x2000 in the
// two-bit RTS field; the second check passes every other option bit and still gets only 0x0001.
TEST(BuildDcb, FlowControlOptionSetsCtsAndRtsHandshake) {
  EXPECT_EQ(BuildDcb(9600, 8, PARITYNONE, 1, RTSCTSFLOWCONTROL).Flags, 0x2005u);
  // Bits beyond the one defined option change nothing.
  EXPECT_EQ(BuildDcb(9600, 8, PARITYNONE, 1, 0xFFFFFFFEu).Flags, 0x0001u);
}

// The table expects odd parity as code 1 and even as 2, two or three stop bits both as code 2, and
// zero or negative stop bits as code 0 like one; 0x107 data bits keeps its low byte, 7.
TEST(BuildDcb, ArgumentsMapOntoTheirFields) {
  struct Case {
    std::int32_t bitsPerSecond, dataBits;
    TPARITYTYPE parity;
    std::int32_t stopBits;
    std::uint32_t baudRate;
    std::uint8_t byteSize, parityCode, stopBitsCode;
  };
  const Case cases[] = {
      {115200, 7, PARITYODD, 2, 115200, 7, 1, 2},   {1200, 5, PARITYEVEN, 3, 1200, 5, 2, 2},
      {9600, 8, PARITYNONE, 0, 9600, 8, 0, 0},      {9600, 8, PARITYNONE, -1, 9600, 8, 0, 0},
      {9600, 0x107, PARITYNONE, 1, 9600, 7, 0, 0},   // only the low 8 bits of the data bits
      {-1, 8, PARITYNONE, 1, 0xFFFFFFFFu, 8, 0, 0},  // the speed is handed on unchanged
  };
  for (const Case& c : cases) {
    const DcbRecord dcb = BuildDcb(c.bitsPerSecond, c.dataBits, c.parity, c.stopBits, 0);
    SCOPED_TRACE(c.bitsPerSecond);
    EXPECT_EQ(dcb.BaudRate, c.baudRate);
    EXPECT_EQ(dcb.ByteSize, c.byteSize);
    EXPECT_EQ(dcb.Parity, c.parityCode);
    EXPECT_EQ(dcb.StopBits, c.stopBitsCode);
    EXPECT_EQ(dcb.Flags, 0x0001u);  // parity is never tested on input
  }
}

// A read interval of 0xFFFFFFFF with both read totals zero makes a system read return at once with
// whatever is buffered; the only write limit is the constant 30000 ms.
TEST(CommTimeouts, PortReadsReturnAtOnceAndWritesEndAfterThirtySeconds) {
  const CommTimeoutsRecord t = PortTimeouts();
  EXPECT_EQ(t.ReadIntervalTimeout, 0xFFFFFFFFu);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 30000u);
}

// Input {5, 6, 7, 8, 9} comes back as {0xFFFFFFFF, 6, 0, 8, 9}: the read multiplier and both write
// fields pass through.
TEST(CommTimeouts, ReadRewritesOnlyItsIntervalAndConstant) {
  const CommTimeoutsRecord t = ReadTimeouts(CommTimeoutsRecord{5, 6, 7, 8, 9});
  EXPECT_EQ(t.ReadIntervalTimeout, 0xFFFFFFFFu);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 6u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 8u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 9u);
}

}  // namespace
