#include "link/line_settings_text_posix.h"

#include <cstdint>
#include <utility>

#include "link/serial_reasons.h"

namespace {

struct NamedFlag {
  tcflag_t flag;
  const char* name;
};

constexpr NamedFlag kInputFlags[] = {
    {IGNBRK, "IGNBRK"}, {BRKINT, "BRKINT"}, {PARMRK, "PARMRK"}, {ISTRIP, "ISTRIP"},
    {INLCR, "INLCR"},   {IGNCR, "IGNCR"},   {ICRNL, "ICRNL"},   {INPCK, "INPCK"},
};
constexpr NamedFlag kOutputFlags[] = {{OPOST, "OPOST"}};
constexpr NamedFlag kLocalFlags[] = {
    {ECHO, "ECHO"},     {ECHOE, "ECHOE"}, {ECHOK, "ECHOK"},   {ECHONL, "ECHONL"},
    {ICANON, "ICANON"}, {ISIG, "ISIG"},   {IEXTEN, "IEXTEN"},
};

long BitsPerSecond(speed_t code) {
  constexpr std::pair<speed_t, long> kRates[] = {
      {B0, 0},         {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},
      {B150, 150},     {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},
      {B1800, 1800},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
      {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
  };
  for (const auto& [rate, value] : kRates) {
    if (rate == code) return value;
  }
  return -1;
}

int DataBits(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

char Parity(tcflag_t cflag) {
  if ((cflag & PARENB) == 0) return 'N';
  return (cflag & PARODD) != 0 ? 'O' : 'E';
}

std::string Flow(const termios& settings) {
  std::string flow;
  if (settings.c_cflag & CRTSCTS) flow = "RTS/CTS";
  if (settings.c_iflag & (IXON | IXOFF)) flow += flow.empty() ? "XON/XOFF" : " and XON/XOFF";
  return flow.empty() ? "no flow control" : flow;
}

template <std::size_t N>
void AddSet(std::string& names, tcflag_t flags, const NamedFlag (&table)[N]) {
  for (const NamedFlag& named : table) {
    if (flags & named.flag) names += std::string(names.empty() ? "" : " ") + named.name;
  }
}

std::string Mode(const termios& settings) {
  std::string names;
  AddSet(names, settings.c_iflag, kInputFlags);
  AddSet(names, settings.c_oflag, kOutputFlags);
  AddSet(names, settings.c_lflag, kLocalFlags);
  if ((settings.c_cflag & CLOCAL) == 0) names += std::string(names.empty() ? "" : " ") + "-CLOCAL";
  if ((settings.c_cflag & CREAD) == 0) names += std::string(names.empty() ? "" : " ") + "-CREAD";
  if (settings.c_cc[VMIN] != 0 || settings.c_cc[VTIME] != 0) {
    names += std::string(names.empty() ? "" : " ") + "VMIN " + std::to_string(settings.c_cc[VMIN]) +
             " VTIME " + std::to_string(settings.c_cc[VTIME]);
  }
  return names.empty() ? "raw" : "not raw: " + names;
}

}  // namespace

std::string DescribeLineSettings(const termios& settings) {
  const speed_t output = cfgetospeed(&settings);
  const speed_t input = cfgetispeed(&settings);
  std::string text =
      LineSettingsText(BitsPerSecond(output), DataBits(settings.c_cflag), Parity(settings.c_cflag),
                       (settings.c_cflag & CSTOPB) != 0 ? 2 : 1, Flow(settings));
  if (input != output && input != B0) {
    text += ", input at " + std::to_string(BitsPerSecond(input));
  }
  return text + ", " + Mode(settings);
}
