// One TAP sender on a TCP connection of a TAP input's listener: what it reads goes to its session
// (tap_driver.h), the answers go back in order, and the connection is closed when the session
// hangs up (EOT, a refused logon, the sender's silence past t3) or the sender goes. The session
// bounds what it keeps, so a read is at most one buffer. Shutdown (the listener's Stop) closes
// it at once; a transaction waiting for its commit then gets no answer, and the sender sends it
// again to the next gateway.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "gateway/equipment/tap_driver.h"
#include "gateway/listener/connection_listener.h"

namespace kestrani {

class TapConnection : public AcceptedConnection,
                      public std::enable_shared_from_this<TapConnection> {
 public:
  struct Parts {
    boost::asio::io_context& loop;
    const EquipmentParts& equipment;
    const TapInputEntry& input;
  };

  TapConnection(const Parts& parts, boost::asio::ip::tcp::socket socket, std::uint64_t number,
                ConnectionListener::Ended ended);
  ~TapConnection() override;
  TapConnection(const TapConnection&) = delete;
  TapConnection& operator=(const TapConnection&) = delete;

  void Start() override;
  void Shutdown() override;

 private:
  void Read();
  void Send(std::string bytes, bool hangUp);
  void WriteNext();
  void Close();

  Parts parts_;
  ConnectionListener::Ended ended_;
  boost::asio::ip::tcp::socket socket_;
  std::uint64_t number_;
  std::string who_;
  std::shared_ptr<TapDriver> driver_;
  std::deque<std::string> output_;
  bool reading_ = false;
  bool writing_ = false;
  bool hangUpAfterWrites_ = false;
  bool closed_ = false;
  char input_[256] = {};
};

}  // namespace kestrani
