// The flag word of the line settings record, read back through the bit fields of the system's DCB.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "link/comm_settings.h"

using namespace kestrani;

namespace {

// Copies the record's bytes into the system struct so that its bit fields decode the flag word;
// the first test's DCBlength check ties the record's length to sizeof(DCB).
DCB AsSystemDcb(const DcbRecord& record) {
  DCB dcb;
  std::memcpy(&dcb, &record, sizeof dcb);
  return dcb;
}

// Plain copies of every named flag bit field, so that one helper can check them all.
struct FlagFields {
  unsigned binary, parity, outxCtsFlow, outxDsrFlow, dtrControl, dsrSensitivity, txContinueOnXoff,
      outX, inX, errorChar, null, rtsControl, abortOnError;
};

FlagFields FieldsOf(const DCB& dcb) {
  return {dcb.fBinary,           dcb.fParity,     dcb.fOutxCtsFlow,
          dcb.fOutxDsrFlow,      dcb.fDtrControl, dcb.fDsrSensitivity,
          dcb.fTXContinueOnXoff, dcb.fOutX,       dcb.fInX,
          dcb.fErrorChar,        dcb.fNull,       dcb.fRtsControl,
          dcb.fAbortOnError};
}

// Only CTS output flow and the RTS mode vary between the tests; every other flag must read as off,
// except binary, which must be on, and the DTR mode, which must be disabled.
void ExpectFields(const FlagFields& got, unsigned outxCtsFlow, unsigned rtsControl) {
  EXPECT_EQ(got.binary, 1u);
  EXPECT_EQ(got.parity, 0u);
  EXPECT_EQ(got.outxCtsFlow, outxCtsFlow);
  EXPECT_EQ(got.outxDsrFlow, 0u);
  EXPECT_EQ(got.dtrControl, static_cast<unsigned>(DTR_CONTROL_DISABLE));
  EXPECT_EQ(got.dsrSensitivity, 0u);
  EXPECT_EQ(got.txContinueOnXoff, 0u);
  EXPECT_EQ(got.outX, 0u);
  EXPECT_EQ(got.inX, 0u);
  EXPECT_EQ(got.errorChar, 0u);
  EXPECT_EQ(got.null, 0u);
  EXPECT_EQ(got.rtsControl, rtsControl);
  EXPECT_EQ(got.abortOnError, 0u);
}

TEST(SystemDcb, WithoutOptionsOnlyBinaryIsSet) {
  const DCB dcb = AsSystemDcb(BuildDcb(9600, 8, PARITYNONE, 1, 0));
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  ExpectFields(FieldsOf(dcb), 0, RTS_CONTROL_DISABLE);
  // fDummy2 holds the unnamed bits, which must stay zero.
  EXPECT_EQ(dcb.fDummy2, 0u);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
}

// RTSCTSFLOWCONTROL reads back as fOutxCtsFlow 1 and RTS_CONTROL_HANDSHAKE, while even parity and
// two stop bits arrive as EVENPARITY and TWOSTOPBITS.
TEST(SystemDcb, FlowControlIsCtsOutAndRtsHandshake) {
  const DCB dcb = AsSystemDcb(BuildDcb(9600, 8, PARITYEVEN, 2, RTSCTSFLOWCONTROL));
  ExpectFields(FieldsOf(dcb), 1, RTS_CONTROL_HANDSHAKE);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
}

}  // namespace
