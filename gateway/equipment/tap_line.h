// A TAP input on a serial line: the line kept open (serial_line_input.h) and one TAP session on
// it at a time; when a session hangs up (EOT, a refused logon, t3 of silence) or the line goes,
// the next session begins with the next bytes, as a paging terminal answers its next caller.
// The input's link is up while the line is open.
#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/equipment/serial_line_input.h"
#include "gateway/equipment/tap_driver.h"

namespace kestrani {

class TapLine : public std::enable_shared_from_this<TapLine> {
 public:
  TapLine(boost::asio::io_context& loop, const EquipmentParts& parts, TapInputEntry input);

  void Start();
  void Stop();

 private:
  void OnBytes(std::string_view bytes, UnixMs nowMs);
  void NewSession();

  boost::asio::io_context& loop_;
  const EquipmentParts& parts_;
  TapInputEntry input_;
  std::string who_;
  std::shared_ptr<SerialLineInput> line_;
  std::shared_ptr<TapDriver> driver_;
};

}  // namespace kestrani
