// Port names and the devices behind them on POSIX.
//
// "COM<n>", n in decimal from 1 and without leading zeros, names port n. Its device is the value
// of the environment variable KESTRANI_COM<n> when that is set, else /dev/ttyS<n-1> (the
// numbering Wine and Cygwin use), so COM1 is /dev/ttyS0 and COM12 is /dev/ttyS11. Any other name
// has no device, except an absolute path (one that begins with /), which names its device itself:
// the gateway's way to a device such as /dev/serial/by-id/usb-...
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrani {

std::optional<std::string> SerialDevicePath(std::string_view portName);

}  // namespace kestrani
