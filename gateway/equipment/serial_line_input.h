// One serial line of an equipment's input, kept open on the event loop: opened at Start, and
// when it cannot be opened or goes (a USB adapter pulled, the other end of a pseudo-terminal
// closed), opened again every second until it is back, by itself. What it reads goes to the
// owner's bytes handler with the time it was read; Write sends bytes in order (what is written
// while the line is down is dropped: the peer's link procedure repeats what was not answered).
// The log says when the line opens, when it cannot be opened (once until it can) and when it goes.
//
// The owner keeps it in a shared_ptr; its handlers hold it while they wait, and Stop closes
// the line and ends every wait, so that the loop can end. All of it on the loop's one thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/common/clock.h"
#include "gateway/common/log.h"
#include "gateway/config/serial_line.h"

namespace kestrani {

class SerialLineInput : public std::enable_shared_from_this<SerialLineInput> {
 public:
  struct Handlers {
    std::function<void()> opened;
    std::function<void(std::string_view bytes, UnixMs nowMs)> bytes;
    std::function<void()> gone;
  };

  // who: "espa fire-panel", for the log.
  SerialLineInput(boost::asio::io_context& loop, std::string who, std::string device,
                  SerialLine line, Log& log, Handlers handlers);

  void Start();
  void Write(std::string bytes);
  void Stop();
  bool IsOpen() const { return port_.is_open(); }

 private:
  void TryOpen();
  void RetryLater();
  void Read();
  void OnRead(const boost::system::error_code& error, std::size_t length);
  void WriteNext();
  void Gone(const std::string& reason);

  boost::asio::io_context& loop_;
  std::string who_;
  std::string device_;
  SerialLine line_;
  Log& log_;
  Handlers handlers_;
  boost::asio::posix::stream_descriptor port_;
  boost::asio::steady_timer retry_;
  std::deque<std::string> output_;
  bool writing_ = false;
  std::uint64_t generation_ = 0;  // of the open line: handlers of an earlier one are ignored
  bool stopped_ = false;
  std::string lastOpenFailure_;  // said once until the open succeeds
  char input_[512] = {};
};

}  // namespace kestrani
