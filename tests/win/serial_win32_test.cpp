// The serial link under Wine. The port tests need a pseudo-terminal that echoes every byte
// (pty_echo) behind the COM port named by KESTRANI_ECHO_PORT; without it they are skipped.

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "link/serial.h"
#include "link/serial_params.h"

using namespace kestrani;

namespace {

// SerialWaitable gives the port as an integer; cast back to a HANDLE, it lets the tests ask the
// system for the port's state and time-outs.
HANDLE SystemHandle(TPortHandle handle) {
  return reinterpret_cast<HANDLE>(SerialWaitable(handle));
}

// Handle 0 is what a failed SEROPEN returns; each call must accept it, reads and writes count 0
// bytes, the area keeps 1 2 3 4, SERAPPLYPARAMS reports false and SerialWaitable gives -1.
TEST(SerialHandleZero, EveryOperationAcceptsItAndTouchesNothing) {
  std::array<unsigned char, 4> area{1, 2, 3, 4};
  EXPECT_EQ(SERWRITE(0, area.data(), 4), 0);
  EXPECT_EQ(SERREAD(0, area.data(), 4), 0);
  EXPECT_EQ(area, (std::array<unsigned char, 4>{1, 2, 3, 4}));
  EXPECT_FALSE(SERAPPLYPARAMS(0, 9600, 8, PARITYNONE, 1, 0));
  SERSETPARAMS(0, 9600, 8, PARITYNONE, 1, 0);
  SERSYNC(0);
  SERFLUSHOUTPUT(0);
  SERCLOSE(0);
  EXPECT_EQ(SerialWaitable(0), -1);
}

// An empty name, a port number with no device, an unknown name and a bare prefix all fail to open
// and give handle 0.
TEST(SerialOpen, NamesWithNoPortBehindThemGiveZero) {
  for (const char* name : {"", "COM199", "NOSUCHPORT", "COM"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SEROPEN(name), 0u);
  }
}

// An open port on the echoing pseudo-terminal, closed after each test.
class EchoPort : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("KESTRANI_ECHO_PORT");
    // A skip here still runs TearDown with port_ at 0, which the handle-zero test shows every call
    // accepts.
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "KESTRANI_ECHO_PORT is not set";
    port_ = SEROPEN(name);
    ASSERT_NE(port_, 0u) << "cannot open " << name;
  }
  void TearDown() override {
    SERSYNC(port_);
    SERFLUSHOUTPUT(port_);
    SERCLOSE(port_);
  }

  // Reads with count 10 until `expected` bytes came back or two seconds have passed.
  std::vector<unsigned char> ReadBack(std::size_t expected) const {
    std::vector<unsigned char> got;
    const ULONGLONG end = GetTickCount64() + 2000;
    while (got.size() < expected && GetTickCount64() < end) {
      unsigned char area[10];
      // Reads return at once, so the loop polls: a zero count sleeps 5 ms before trying again, and
      // 256 expected bytes take at least 26 reads.
      const std::int32_t n = SERREAD(port_, area, 10);
      EXPECT_GE(n, 0);
      EXPECT_LE(n, 10);
      if (n > 0) got.insert(got.end(), area, area + n);
      if (n == 0) Sleep(5);
    }
    return got;
  }

  // Writes the bytes and gives the echo time to arrive.
  void WriteAndSettle(const std::vector<unsigned char>& bytes) const {
    ASSERT_EQ(SERWRITE(port_, bytes.data(), static_cast<std::int32_t>(bytes.size())),
              static_cast<std::int32_t>(bytes.size()));
    // Reads do not wait, so the 300 ms pause lets the echo come back before a single SERREAD is
    // checked.
    Sleep(300);
  }

  TPortHandle port_ = 0;
};

TEST_F(EchoPort, OpenLeavesNineSixHundredEightNOneWithoutFlowControl) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(SystemHandle(port_), &dcb));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(dcb.fOutX, 0u);
  EXPECT_EQ(dcb.fInX, 0u);
  // Any RTS mode but handshake passes, since only flow control being off is required.
  EXPECT_NE(dcb.fRtsControl, static_cast<unsigned>(RTS_CONTROL_HANDSHAKE));

  COMMTIMEOUTS timeouts{};
  ASSERT_TRUE(GetCommTimeouts(SystemHandle(port_), &timeouts));
  EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 30000u);
}

TEST_F(EchoPort, FlowControlOptionReachesThePortAndCanBeTakenBack) {
  SERSETPARAMS(port_, 9600, 8, PARITYNONE, 1, RTSCTSFLOWCONTROL);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(SystemHandle(port_), &dcb));
  EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
  SERSETPARAMS(port_, 9600, 8, PARITYNONE, 1, 0);
  ASSERT_TRUE(GetCommState(SystemHandle(port_), &dcb));
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
}

// With nothing queued, the read must come back within 100 ms with 0 and leave the values 100 to
// 109 in place.
TEST_F(EchoPort, ReadOfAnEmptyQueueReturnsZeroAtOnceAndKeepsTheArea) {
  unsigned char area[10];
  std::iota(area, area + 10, 100);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(SERREAD(port_, area, 10), 0);
  EXPECT_LT(GetTickCount64() - start, 100u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(area[i], 100 + i);
}

// Three echoed bytes fill only the first three cells; 15 bytes are then handed out as 10, then 5,
// then 0.
TEST_F(EchoPort, ReadTakesWhatWaitsUpToItsCount) {
  WriteAndSettle({'a', 'b', 'c'});
  unsigned char area[10];
  std::fill(area, area + 10, 'z');
  ASSERT_EQ(SERREAD(port_, area, 10), 3);
  EXPECT_EQ(std::string(area, area + 10), "abczzzzzzz");

  WriteAndSettle(std::vector<unsigned char>(15, 'x'));
  EXPECT_EQ(SERREAD(port_, area, 10), 10);
  EXPECT_EQ(SERREAD(port_, area, 10), 5);
  EXPECT_EQ(SERREAD(port_, area, 10), 0);
}

// All 256 byte values, control characters included, must come back in order and unchanged.
TEST_F(EchoPort, EveryByteValuePassesBothWaysUnchanged) {
  std::vector<unsigned char> all(256);
  std::iota(all.begin(), all.end(), 0);
  ASSERT_EQ(SERWRITE(port_, all.data(), 256), 256);
  EXPECT_EQ(ReadBack(256), all);
}

// Flushing output must leave the received side alone: the five bytes already echoed are still
// read.
TEST_F(EchoPort, FlushOfOutputLeavesTheReceivedBytes) {
  WriteAndSettle({'a', 'b', 'c', 'd', 'e'});
  SERFLUSHOUTPUT(port_);
  unsigned char area[10];
  EXPECT_EQ(SERREAD(port_, area, 10), 5);
}

// None of the 255 bytes may be lost when SERSYNC follows the write; ReadBack then collects the
// whole frame in pieces of at most 10.
TEST_F(EchoPort, FullFrameIsWrittenWhole) {
  const std::vector<unsigned char> frame(255, 'F');
  ASSERT_EQ(SERWRITE(port_, frame.data(), 255), 255);
  SERSYNC(port_);
  EXPECT_EQ(ReadBack(255), frame);
}

}  // namespace
