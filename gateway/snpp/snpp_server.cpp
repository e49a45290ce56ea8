#include "gateway/snpp/snpp_server.h"

#include <boost/asio/write.hpp>
#include <utility>

#include "gateway/snpp/snpp_connection.h"

namespace kestrani {

namespace ip = boost::asio::ip;
using Tcp = ip::tcp;

namespace {

constexpr char kRefusal[] = "421 Too many connections, try again later\r\n";

}  // namespace

SnppServer::SnppServer(boost::asio::io_context& loop, Intake& intake, SnppPolicy policy,
                       SnppLimits limits, Metrics& metrics, Log& log)
    : loop_(loop),
      intake_(intake),
      policy_(std::move(policy)),
      limits_(limits),
      metrics_(metrics),
      log_(log) {}

SnppServer::~SnppServer() = default;

bool SnppServer::Listen(const ListenAddress& address, std::string& reason) {
  auto acceptor = OpenListener(loop_, address, reason);
  if (!acceptor) return false;
  log_.Info("listening for SNPP on " + ListenerText(*acceptor));
  Accept(*acceptor);
  acceptors_.push_back(std::move(acceptor));
  return true;
}

void SnppServer::Accept(Tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](const boost::system::error_code& error,
                                          Tcp::socket socket) {
    if (stopping_) return;
    if (!error) {
      if (connections_.size() >= limits_.mostConnections) {
        Refuse(std::move(socket));
      } else {
        auto connection = std::make_shared<SnppConnection>(*this, std::move(socket), ++accepted_);
        connections_.insert(connection.get());
        connection->Start();
      }
    } else if (error == boost::asio::error::operation_aborted) {
      return;
    }
    // A failed accept (out of descriptors, say) leaves the listener as it was.
    Accept(acceptor);
  });
}

void SnppServer::Refuse(Tcp::socket socket) {
  log_.Notice("SNPP connection refused: " + std::to_string(limits_.mostConnections) +
              " connections are open");
  TurnAway(std::move(socket), kRefusal);
}

std::vector<std::uint16_t> SnppServer::Ports() const {
  return PortsOf(acceptors_);
}

void SnppServer::Forget(SnppConnection* connection) {
  connections_.erase(connection);
}

void SnppServer::Stop() {
  stopping_ = true;
  CloseAll(acceptors_);
  // Shutdown may end a connection at once, which forgets it: walk a copy.
  const std::set<SnppConnection*> open = connections_;
  for (SnppConnection* connection : open) connection->Shutdown();
}

}  // namespace kestrani
