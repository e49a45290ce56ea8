#include "link/line_settings_posix.h"

#include <utility>

namespace kestrani {

namespace {

// Input handling that would change, drop or act on received bytes.
constexpr tcflag_t kInputTranslation = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                       IXON | IXOFF | IXANY | INPCK | IMAXBEL
#ifdef IUCLC
                                       | IUCLC
#endif
    ;
constexpr tcflag_t kOutputTranslation = OPOST;
constexpr tcflag_t kLineDiscipline = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS
#ifdef CMSPAR
                              | CMSPAR
#endif
    ;
constexpr tcflag_t kAlwaysOn = CLOCAL | CREAD;

constexpr std::pair<std::int32_t, speed_t> kSpeeds[] = {
    {50, B50},           {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},         {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

std::optional<tcflag_t> CharacterSize(std::int32_t dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    case 8:
      return CS8;
    default:
      return std::nullopt;
  }
}

std::optional<tcflag_t> ParityBits(TPARITYTYPE parity) {
  switch (parity) {
    case PARITYNONE:
      return 0;
    case PARITYODD:
      return PARENB | PARODD;
    case PARITYEVEN:
      return PARENB;
  }
  return std::nullopt;
}

}  // namespace

std::optional<speed_t> SpeedCode(std::int32_t bitsPerSecond) {
  for (const auto& [rate, code] : kSpeeds) {
    if (rate == bitsPerSecond) return code;
  }
  return std::nullopt;
}

std::optional<std::int32_t> BitsPerSecondOf(speed_t code) {
  for (const auto& [rate, speed] : kSpeeds) {
    if (speed == code) return rate;
  }
  return std::nullopt;
}

bool MakeLineSettings(termios& settings, std::int32_t bitsPerSecond, std::int32_t dataBits,
                      TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags) {
  const std::optional<speed_t> speed = SpeedCode(bitsPerSecond);
  const std::optional<tcflag_t> size = CharacterSize(dataBits);
  const std::optional<tcflag_t> parityBits = ParityBits(parity);
  if (!speed || !size || !parityBits) return false;

  termios made = settings;
  made.c_iflag &= ~kInputTranslation;
  made.c_oflag &= ~kOutputTranslation;
  made.c_lflag &= ~kLineDiscipline;
  made.c_cflag &= ~kFraming;
  made.c_cflag |= kAlwaysOn | *size | *parityBits;
  if (stopBits > 1) made.c_cflag |= CSTOPB;
  if (flags & RTSCTSFLOWCONTROL) made.c_cflag |= CRTSCTS;
  made.c_cc[VMIN] = 0;
  made.c_cc[VTIME] = 0;
  if (cfsetispeed(&made, *speed) != 0 || cfsetospeed(&made, *speed) != 0) return false;
  settings = made;
  return true;
}

bool SameLineSettings(const termios& wanted, const termios& applied) {
  const auto same = [](tcflag_t a, tcflag_t b, tcflag_t mask) { return (a & mask) == (b & mask); };
  return same(wanted.c_iflag, applied.c_iflag, kInputTranslation) &&
         same(wanted.c_oflag, applied.c_oflag, kOutputTranslation) &&
         same(wanted.c_lflag, applied.c_lflag, kLineDiscipline) &&
         same(wanted.c_cflag, applied.c_cflag, kFraming | kAlwaysOn) &&
         wanted.c_cc[VMIN] == applied.c_cc[VMIN] && wanted.c_cc[VTIME] == applied.c_cc[VTIME] &&
         cfgetispeed(&wanted) == cfgetispeed(&applied) &&
         cfgetospeed(&wanted) == cfgetospeed(&applied);
}

}  // namespace kestrani
