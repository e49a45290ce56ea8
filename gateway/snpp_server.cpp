#include "gateway/snpp_server.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <utility>

#include "gateway/snpp_connection.h"

namespace kestrani {

namespace ip = boost::asio::ip;
using Tcp = ip::tcp;

namespace {

constexpr char kRefusal[] = "421 Too many connections, try again later\r\n";

std::string EndpointText(const Tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

}  // namespace

SnppServer::SnppServer(boost::asio::io_context& loop, QueueWriter& writer, SnppPolicy policy,
                       SnppLimits limits, Metrics& metrics, Log& log)
    : loop_(loop),
      writer_(writer),
      policy_(std::move(policy)),
      limits_(limits),
      metrics_(metrics),
      log_(log) {}

SnppServer::~SnppServer() = default;

bool SnppServer::Listen(const ListenAddress& address, std::string& reason) {
  boost::system::error_code error;
  const auto ip = boost::asio::ip::make_address(address.host, error);
  if (error) {
    reason = "cannot listen on " + address.host + ": not an IP address";
    return false;
  }
  auto acceptor = std::make_unique<Tcp::acceptor>(loop_);
  const Tcp::endpoint endpoint(ip, address.port);
  acceptor->open(endpoint.protocol(), error);
  if (!error) acceptor->set_option(Tcp::acceptor::reuse_address(true), error);
  if (!error && ip.is_v6()) acceptor->set_option(ip::v6_only(true), error);
  if (!error) acceptor->bind(endpoint, error);
  if (!error) acceptor->listen(boost::asio::socket_base::max_listen_connections, error);
  if (error) {
    reason = "cannot listen on " + EndpointText(endpoint) + ": " + error.message();
    return false;
  }
  log_.Info("listening for SNPP on " + EndpointText(acceptor->local_endpoint(error)));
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
  auto held = std::make_shared<Tcp::socket>(std::move(socket));
  boost::asio::async_write(*held, boost::asio::buffer(kRefusal, sizeof kRefusal - 1),
                           [held](const boost::system::error_code&, std::size_t) {
                             boost::system::error_code ignored;
                             held->shutdown(Tcp::socket::shutdown_both, ignored);
                             held->close(ignored);
                           });
}

std::vector<std::uint16_t> SnppServer::Ports() const {
  std::vector<std::uint16_t> ports;
  for (const auto& acceptor : acceptors_) {
    boost::system::error_code error;
    const auto endpoint = acceptor->local_endpoint(error);
    ports.push_back(error ? 0 : endpoint.port());
  }
  return ports;
}

void SnppServer::Forget(SnppConnection* connection) {
  connections_.erase(connection);
}

void SnppServer::Stop() {
  stopping_ = true;
  for (auto& acceptor : acceptors_) {
    boost::system::error_code ignored;
    acceptor->close(ignored);
  }
  // Shutdown may end a connection at once, which forgets it: walk a copy.
  const std::set<SnppConnection*> open = connections_;
  for (SnppConnection* connection : open) connection->Shutdown();
}

}  // namespace kestrani
