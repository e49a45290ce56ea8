#include "link/line_settings_text_posix.h"

#include <cstdint>
#include <optional>

#include "link/line_settings_posix.h"
#include "link/serial_reasons.h"

namespace kestrani {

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

// B0 (hang up) reads as 0, a code of no known rate as -1.
long BitsPerSecond(speed_t code) {
  if (code == B0) return 0;
  const std::optional<std::int32_t> rate = BitsPerSecondOf(code);
  return rate ? *rate : -1;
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

}  // namespace kestrani
