#include "link/comm_settings.h"

namespace kestrani {

namespace {

std::uint8_t ParityCode(TPARITYTYPE parity) {
  switch (parity) {
    case PARITYODD:
      return kDcbOddParity;
    case PARITYEVEN:
      return kDcbEvenParity;
    case PARITYNONE:
      break;
  }
  return kDcbNoParity;
}

}  // namespace

DcbRecord BuildDcb(std::int32_t bitsPerSecond, std::int32_t dataBits, TPARITYTYPE parity,
                   std::int32_t stopBits, TSERIALFLAGS flags) {
  DcbRecord dcb{};  // every field and flag not named below stays 0
  dcb.DCBlength = sizeof(DcbRecord);
  dcb.BaudRate = static_cast<std::uint32_t>(bitsPerSecond);
  dcb.Flags = kDcbBinary;
  if (flags & RTSCTSFLOWCONTROL) dcb.Flags |= kDcbOutxCtsFlow | kDcbRtsControlHandshake;
  dcb.XonLim = 512;
  dcb.XoffLim = 1;
  dcb.ByteSize = static_cast<std::uint8_t>(dataBits & 0xFF);
  dcb.Parity = ParityCode(parity);
  dcb.StopBits = stopBits > 1 ? kDcbTwoStopBits : kDcbOneStopBit;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

CommTimeoutsRecord PortTimeouts() {
  return CommTimeoutsRecord{kReadReturnsAtOnce, 0, 0, 0, kWriteTimeoutMs};
}

CommTimeoutsRecord ReadTimeouts(CommTimeoutsRecord current) {
  current.ReadIntervalTimeout = kReadReturnsAtOnce;
  current.ReadTotalTimeoutConstant = 0;
  return current;
}

}  // namespace kestrani
