#include "gateway/equipment/serial_line_input.h"

#include <boost/asio/write.hpp>
#include <chrono>
#include <utility>

#include "gateway/equipment/input_device.h"

namespace kestrani {

namespace {

constexpr std::chrono::seconds kReopenPause{1};

}  // namespace

SerialLineInput::SerialLineInput(boost::asio::io_context& loop, std::string who, std::string device,
                                 SerialLine line, Log& log, Handlers handlers)
    : loop_(loop),
      who_(std::move(who)),
      device_(std::move(device)),
      line_(line),
      log_(log),
      handlers_(std::move(handlers)),
      port_(loop),
      retry_(loop) {}

void SerialLineInput::Start() {
  TryOpen();
}

void SerialLineInput::TryOpen() {
  if (stopped_) return;
  std::string reason;
  UniqueFd fd = OpenInputDevice(device_, line_, reason);
  if (!fd.Valid()) {
    if (reason != lastOpenFailure_) {
      log_.Warning(who_ + ": cannot open " + device_ + ": " + reason +
                   "; trying again every second");
      lastOpenFailure_ = reason;
    }
    RetryLater();
    return;
  }
  lastOpenFailure_.clear();
  boost::system::error_code error;
  port_.assign(fd.Release(), error);
  if (error) {
    log_.Warning(who_ + ": cannot use " + device_ + ": " + error.message());
    RetryLater();
    return;
  }
  ++generation_;
  writing_ = false;
  log_.Notice(who_ + ": line " + device_ + " open (" + SerialLineText(line_) + ")");
  if (handlers_.opened) handlers_.opened();
  Read();
}

void SerialLineInput::RetryLater() {
  retry_.expires_after(kReopenPause);
  retry_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (!error) self->TryOpen();
  });
}

void SerialLineInput::Read() {
  port_.async_read_some(boost::asio::buffer(input_),
                        [self = shared_from_this(), generation = generation_](
                            const boost::system::error_code& error, std::size_t length) {
                          if (generation == self->generation_) self->OnRead(error, length);
                        });
}

void SerialLineInput::OnRead(const boost::system::error_code& error, std::size_t length) {
  if (stopped_) return;
  if (error) {
    Gone(error == boost::asio::error::eof ? "hung up" : error.message());
    return;
  }
  // Seven data bits are seven on every line, a pseudo-terminal's too.
  if (line_.dataBits == 7) {
    for (std::size_t i = 0; i < length; ++i) input_[i] = static_cast<char>(input_[i] & 0x7f);
  }
  if (handlers_.bytes) handlers_.bytes(std::string_view(input_, length), NowUnixMs());
  if (port_.is_open()) Read();
}

void SerialLineInput::Write(std::string bytes) {
  if (!port_.is_open() || bytes.empty()) return;
  output_.push_back(std::move(bytes));
  WriteNext();
}

void SerialLineInput::WriteNext() {
  if (writing_ || output_.empty() || !port_.is_open()) return;
  writing_ = true;
  boost::asio::async_write(port_, boost::asio::buffer(output_.front()),
                           [self = shared_from_this(), generation = generation_](
                               const boost::system::error_code& error, std::size_t) {
                             // A write of a line since closed says nothing of the line now.
                             if (self->stopped_ || generation != self->generation_) return;
                             self->writing_ = false;
                             if (error) {
                               self->Gone(error.message());
                               return;
                             }
                             self->output_.pop_front();
                             self->WriteNext();
                           });
}

void SerialLineInput::Gone(const std::string& reason) {
  if (!port_.is_open()) return;  // a read and a write may both find it gone
  boost::system::error_code ignored;
  port_.close(ignored);
  output_.clear();
  log_.Warning(who_ + ": line " + device_ + " gone (" + reason +
               "); opening it again every second");
  if (handlers_.gone) handlers_.gone();
  RetryLater();
}

void SerialLineInput::Stop() {
  stopped_ = true;
  retry_.cancel();
  boost::system::error_code ignored;
  port_.close(ignored);
  output_.clear();
}

}  // namespace kestrani
