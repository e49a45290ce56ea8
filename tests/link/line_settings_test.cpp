#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "link/line_settings_posix.h"
#include "link/line_settings_text_posix.h"

using namespace kestrani;

namespace {

// A record as a terminal starts: cooked, echoing, with software flow control and a slow speed.
termios CookedSettings() {
  termios t;
  std::memset(&t, 0, sizeof t);
  t.c_iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | INLCR | IGNCR | PARMRK | BRKINT;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ECHOE | ICANON | ISIG | IEXTEN;
  t.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  cfsetispeed(&t, B300);
  cfsetospeed(&t, B300);
  return t;
}

struct FramingCase {
  std::int32_t dataBits;
  TPARITYTYPE parity;
  std::int32_t stopBits;
  TSERIALFLAGS flags;
  tcflag_t size;
  tcflag_t parityBits;
  bool twoStopBits;
  bool rtsCts;
};

// Every field of two records alike (a comparison of their bytes would read the padding too).
bool SameRecord(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(MakeLineSettings, GivesRawModeWithTheRequestedFraming) {
  const FramingCase cases[] = {
      {8, PARITYNONE, 1, 0, CS8, 0, false, false},
      {8, PARITYNONE, 2, 0, CS8, 0, true, false},
      {8, PARITYNONE, 3, 0, CS8, 0, true, false},
      {8, PARITYNONE, 0, 0, CS8, 0, false, false},
      {8, PARITYNONE, -1, 0, CS8, 0, false, false},
      {7, PARITYODD, 1, 0, CS7, PARENB | PARODD, false, false},
      {7, PARITYEVEN, 1, 0, CS7, PARENB, false, false},
      {6, PARITYNONE, 1, 0, CS6, 0, false, false},
      {5, PARITYNONE, 2, 0, CS5, 0, true, false},
      {8, PARITYNONE, 1, RTSCTSFLOWCONTROL, CS8, 0, false, true},
      {8, PARITYNONE, 1, 0xFFFFFFFEu, CS8, 0, false, false},  // undefined bits change nothing
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dataBits << " data bits, parity " << c.parity << ", "
                                    << c.stopBits << " stop bits, flags " << c.flags);
    termios t = CookedSettings();
    ASSERT_TRUE(MakeLineSettings(t, 9600, c.dataBits, c.parity, c.stopBits, c.flags));
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parityBits);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_EQ(t.c_cflag & HUPCL, tcflag_t{HUPCL}) << "bits outside the framing stay";
    EXPECT_EQ(t.c_iflag &
                  (ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | INLCR | IGNCR | PARMRK | BRKINT),
              0u)
        << "parity is never tested on input, and no received byte is changed or acted on";
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(cfgetispeed(&t), B9600);
  }
}

TEST(MakeLineSettings, RefusesWhatTermiosCannotExpressAndLeavesTheRecordAlone) {
  const struct {
    std::int32_t bitsPerSecond;
    std::int32_t dataBits;
    TPARITYTYPE parity;
  } cases[] = {
      {12345, 8, PARITYNONE},
      {0, 8, PARITYNONE},
      {-9600, 8, PARITYNONE},
      {9600, 4, PARITYNONE},
      {9600, 9, PARITYNONE},
      {9600, 264, PARITYNONE},  // 264 = 8 + 256
      {9600, 8, static_cast<TPARITYTYPE>(3)},
  };
  for (const auto& c : cases) {
    termios t = CookedSettings();
    EXPECT_FALSE(MakeLineSettings(t, c.bitsPerSecond, c.dataBits, c.parity, 1, 0))
        << c.bitsPerSecond << " " << c.dataBits << " " << c.parity;
    EXPECT_TRUE(SameRecord(t, CookedSettings()));
  }
}

TEST(SpeedCode, KnowsTheStandardRates) {
  EXPECT_EQ(SpeedCode(9600), std::optional<speed_t>(B9600));
  EXPECT_EQ(SpeedCode(115200), std::optional<speed_t>(B115200));
  EXPECT_EQ(SpeedCode(50), std::optional<speed_t>(B50));
  EXPECT_EQ(SpeedCode(9601), std::nullopt);
}

TEST(SameLineSettings, NoticesEverySettingADriverDropped) {
  termios wanted = CookedSettings();
  ASSERT_TRUE(MakeLineSettings(wanted, 9600, 8, PARITYEVEN, 2, RTSCTSFLOWCONTROL));
  EXPECT_TRUE(SameLineSettings(wanted, wanted));

  termios unrelated = wanted;
  unrelated.c_cflag ^= HUPCL;
  unrelated.c_iflag ^= IUTF8;
  EXPECT_TRUE(SameLineSettings(wanted, unrelated)) << "bits the link does not decide";

  const auto dropped = [&](auto change) {
    termios applied = wanted;
    change(applied);
    return !SameLineSettings(wanted, applied);
  };
  EXPECT_TRUE(dropped([](termios& t) { t.c_cflag &= ~PARENB; }));
  EXPECT_TRUE(dropped([](termios& t) { t.c_cflag &= ~CSTOPB; }));
  EXPECT_TRUE(dropped([](termios& t) { t.c_cflag &= ~CRTSCTS; }));
  EXPECT_TRUE(dropped([](termios& t) { t.c_cflag &= ~CLOCAL; }));
  EXPECT_TRUE(dropped([](termios& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS7; }));
  EXPECT_TRUE(dropped([](termios& t) { t.c_iflag |= IXON; }));
  EXPECT_TRUE(dropped([](termios& t) { t.c_oflag |= OPOST; }));
  EXPECT_TRUE(dropped([](termios& t) { t.c_lflag |= ECHO; }));
  EXPECT_TRUE(dropped([](termios& t) { t.c_cc[VMIN] = 1; }));
  EXPECT_TRUE(dropped([](termios& t) { cfsetospeed(&t, B4800); }));
  EXPECT_TRUE(dropped([](termios& t) { cfsetispeed(&t, B4800); }));
}

// The text says what a device was asked and what it reports, so a setting it dropped shows.
TEST(DescribeLineSettings, NamesSpeedFramingFlowAndWhatIsNotRaw) {
  const auto made = [](std::int32_t bitsPerSecond, std::int32_t dataBits, TPARITYTYPE parity,
                       std::int32_t stopBits, TSERIALFLAGS flags) {
    termios t = CookedSettings();
    EXPECT_TRUE(MakeLineSettings(t, bitsPerSecond, dataBits, parity, stopBits, flags));
    return t;
  };
  const struct {
    const char* name;
    termios settings;
    const char* text;
  } cases[] = {
      {"program's", made(9600, 8, PARITYNONE, 1, 0), "9600 8N1, no flow control, raw"},
      {"framing", made(19200, 7, PARITYEVEN, 2, RTSCTSFLOWCONTROL), "19200 7E2, RTS/CTS, raw"},
      {"odd", made(300, 5, PARITYODD, 1, 0), "300 5O1, no flow control, raw"},
      {"460800", made(460800, 8, PARITYNONE, 1, 0), "460800 8N1, no flow control, raw"},
      {"921600", made(921600, 8, PARITYNONE, 1, 0), "921600 8N1, no flow control, raw"},
      {"cooked", CookedSettings(),
       "300 7E2, RTS/CTS and XON/XOFF, not raw: BRKINT PARMRK ISTRIP INLCR IGNCR ICRNL INPCK "
       "OPOST ECHO ECHOE ICANON ISIG IEXTEN -CLOCAL -CREAD VMIN 1 VTIME 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeLineSettings(c.settings), c.text) << c.name;
}

// Every rate the settings take is named as itself in the text, never as -1.
TEST(DescribeLineSettings, NamesEveryRateTheSettingsTake) {
  const std::int32_t rates[] = {
      50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
      2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
      576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
  for (const std::int32_t rate : rates) {
    termios t = CookedSettings();
    if (!MakeLineSettings(t, rate, 8, PARITYNONE, 1, 0)) continue;  // not on this system
    EXPECT_EQ(DescribeLineSettings(t).rfind(std::to_string(rate) + " 8N1, ", 0), 0u)
        << rate << ": " << DescribeLineSettings(t);
  }
}

}  // namespace
