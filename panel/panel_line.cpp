/*
 * Opens the panel's line and sets it up for raw, non-blocking use. Open chooses by lineKind: a
 * pseudo-terminal whose slave is set to the rate and then linked at the path given, a serial
 * device opened and set raw, or a TCP connection from ConnectTcp. Any failure returns nothing with
 * error filled in, and the partly built line is dropped.
 */
#include "panel/panel_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace kestrani::panel {

namespace {

speed_t Speed(unsigned rate) {
  static const std::map<unsigned, speed_t> speeds = {
      {300, B300},   {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
      {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  const auto found = speeds.find(rate);
  // These are the same rates ParseSerialSettings accepts; any other rate falls back to B9600.
  return found == speeds.end() ? B9600 : found->second;
}

// Frees getaddrinfo's list when it goes.
struct AddressList {
  // Copying is deleted, so the list is freed exactly once.
  addrinfo* first = nullptr;
  AddressList() = default;
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;
  ~AddressList() {
    if (first != nullptr) freeaddrinfo(first);
  }
};

bool SplitTarget(const std::string& target, std::string& host, std::string& port) {
  // The last colon splits, so "[::1]:4000" gives host "::1" and port "4000". No colon, or a colon
  // first or last, is refused.
  const std::size_t colon = target.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == target.size()) return false;
  host = target.substr(0, colon);
  port = target.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return !host.empty();
}

}  // namespace

bool SetSerialLine(int fd, const SerialSettings& settings) {
  termios line{};
  if (tcgetattr(fd, &line) != 0) return false;
  // After cfmakeraw there is no software or hardware flow control and no input parity check or
  // stripping; CLOCAL below ignores the modem lines.
  cfmakeraw(&line);
  line.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  // "7E1" gives CS7 | PARENB without PARODD or CSTOPB. Any parity but 'N' enables parity, and only
  // 'O' makes it odd.
  line.c_cflag |= (settings.dataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
  if (settings.parity != 'N') line.c_cflag |= PARENB;
  if (settings.parity == 'O') line.c_cflag |= PARODD;
  if (settings.stopBits == 2) line.c_cflag |= CSTOPB;
  // With VMIN and VTIME at 0, a read returns at once with whatever is there.
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;
  cfsetispeed(&line, Speed(settings.rate));
  cfsetospeed(&line, Speed(settings.rate));
  return tcsetattr(fd, TCSANOW, &line) == 0;
}

UniqueFd ConnectTcp(const std::string& target, std::string& error) {
  std::string host;
  std::string port;
  if (!SplitTarget(target, host, port)) {
    error = "--connect wants ADDR:PORT, not '" + target + "'";
    return UniqueFd();
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be numeric.
  hints.ai_flags = AI_NUMERICSERV;
  AddressList addresses;
  const int found = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses.first);
  if (found != 0) {
    error = target + ": " + gai_strerror(found);
    return UniqueFd();
  }
  // This stays only when no socket could be made for any address; otherwise the reason of the last
  // failed connect or fcntl is reported.
  error = target + ": no address";
  for (const addrinfo* a = addresses.first; a != nullptr; a = a->ai_next) {
    UniqueFd socket(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!socket.Valid()) continue;
    // Each address is tried in turn with a blocking connect; the first that connects is switched
    // to non-blocking and returned.
    if (connect(socket.Get(), a->ai_addr, a->ai_addrlen) == 0 &&
        fcntl(socket.Get(), F_SETFL, O_NONBLOCK) == 0) {
      return socket;
    }
    error = target + ": " + std::strerror(errno);
  }
  return UniqueFd();
}

std::optional<PanelLine> PanelLine::Open(const PanelOptions& options, std::string& error) {
  PanelLine line;
  switch (options.lineKind) {
    case PanelLineKind::kPty: {
      line.pty_ = PseudoTerminal::Open(error);
      if (!line.pty_) return std::nullopt;
      // A pseudo-terminal keeps 8 bits without parity whatever is asked: the rate is set, and
      // the framing stays the sender's own (7-bit text for TAP).
      SerialSettings rateOnly = options.serial;
      rateOnly.dataBits = 8;
      rateOnly.parity = 'N';
      if (!SetSerialLine(line.pty_->Slave(), rateOnly)) {
        error = "cannot set the pseudo-terminal's line";
        return std::nullopt;
      }
      std::optional<DeviceLink> link =
          DeviceLink::Create(options.lineTarget, line.pty_->DevicePath(), error);
      if (!link) return std::nullopt;
      line.link_.emplace(std::move(*link));
      line.announcement_ = "KESTRANI_PANEL=" + line.pty_->DevicePath();
      break;
    }
    case PanelLineKind::kDevice:
      // O_NOCTTY keeps the device from becoming the controlling terminal, and the descriptor stays
      // non-blocking.
      line.fd_.Reset(open(options.lineTarget.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
      if (!line.fd_.Valid()) {
        error = options.lineTarget + ": " + std::strerror(errno);
        return std::nullopt;
      }
      // This fails when the descriptor is not a terminal, or when it refuses the rate or framing.
      if (!SetSerialLine(line.fd_.Get(), options.serial)) {
        error = options.lineTarget + ": not a serial line, or it refuses " +
                std::to_string(options.serial.rate) + " bit/s";
        return std::nullopt;
      }
      break;
    case PanelLineKind::kConnect:
      line.fd_ = ConnectTcp(options.lineTarget, error);
      if (!line.fd_.Valid()) return std::nullopt;
      break;
  }
  return line;
}

}  // namespace kestrani::panel
