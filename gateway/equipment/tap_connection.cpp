#include "gateway/equipment/tap_connection.h"

#include <boost/asio/write.hpp>
#include <utility>

namespace kestrani {

TapConnection::TapConnection(const Parts& parts, boost::asio::ip::tcp::socket socket,
                             std::uint64_t number, ConnectionListener::Ended ended)
    : parts_(parts),
      ended_(std::move(ended)),
      socket_(std::move(socket)),
      number_(number),
      who_("tap " + parts.input.name + " connection " + std::to_string(number)) {}

TapConnection::~TapConnection() {
  if (driver_) driver_->Stop();
  parts_.equipment.log.Info(who_ + ": closed");
  if (ended_) ended_();
}

void TapConnection::Start() {
  boost::system::error_code error;
  const auto peer = socket_.remote_endpoint(error);
  parts_.equipment.log.Info(who_ + ": TAP sender connected" +
                            (error ? std::string() : " from " + peer.address().to_string()));
  std::weak_ptr<TapConnection> weak = shared_from_this();
  driver_ = std::make_shared<TapDriver>(parts_.loop, parts_.equipment, parts_.input, who_,
                                        [weak](std::string bytes, bool hangUp) {
                                          if (const auto self = weak.lock()) {
                                            self->Send(std::move(bytes), hangUp);
                                          }
                                        });
  Read();
}

// The next read waits for the answers to go out, so that a sender that never reads them cannot
// make them pile up.
void TapConnection::Read() {
  if (reading_ || writing_ || closed_ || hangUpAfterWrites_ || !output_.empty()) return;
  reading_ = true;
  socket_.async_read_some(
      boost::asio::buffer(input_),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t length) {
        self->reading_ = false;
        if (self->closed_) return;
        if (error) {
          self->Close();
          return;
        }
        self->driver_->OnBytes(std::string_view(self->input_, length), NowUnixMs());
        self->Read();
      });
}

void TapConnection::Send(std::string bytes, bool hangUp) {
  if (closed_) return;
  if (!bytes.empty()) output_.push_back(std::move(bytes));
  hangUpAfterWrites_ = hangUpAfterWrites_ || hangUp;
  WriteNext();
}

void TapConnection::WriteNext() {
  if (writing_ || closed_) return;
  if (output_.empty()) {
    if (hangUpAfterWrites_) {
      Close();
    } else {
      Read();
    }
    return;
  }
  writing_ = true;
  boost::asio::async_write(
      socket_, boost::asio::buffer(output_.front()),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        self->writing_ = false;
        if (error) {
          self->Close();
          return;
        }
        self->output_.pop_front();
        self->WriteNext();
      });
}

void TapConnection::Shutdown() {
  Close();
}

void TapConnection::Close() {
  if (closed_) return;
  closed_ = true;
  if (driver_) driver_->Stop();
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace kestrani
