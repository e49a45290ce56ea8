#include "gateway/listener/tcp_listener.h"

#include <boost/asio/ip/v6_only.hpp>
#include <utility>

namespace kestrani {

namespace ip = boost::asio::ip;
using Tcp = ip::tcp;

std::unique_ptr<TcpListener> OpenListener(boost::asio::io_context& loop,
                                          const ListenAddress& address, std::string& reason) {
  boost::system::error_code error;
  const auto ip = ip::make_address(address.host, error);
  if (error) {
    reason = "cannot listen on " + address.host + ": not an IP address";
    return nullptr;
  }
  auto listener = std::make_unique<TcpListener>(loop);
  const Tcp::endpoint endpoint(ip, address.port);
  listener->open(endpoint.protocol(), error);
  if (!error) listener->set_option(Tcp::acceptor::reuse_address(true), error);
  if (!error && ip.is_v6()) listener->set_option(ip::v6_only(true), error);
  if (!error) listener->bind(endpoint, error);
  if (!error) listener->listen(boost::asio::socket_base::max_listen_connections, error);
  if (error) {
    reason = "cannot listen on " + EndpointText(endpoint) + ": " + error.message();
    return nullptr;
  }
  return listener;
}

std::string EndpointText(const Tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

std::string ListenerText(const TcpListener& listener) {
  boost::system::error_code error;
  return EndpointText(listener.local_endpoint(error));
}

std::vector<std::uint16_t> PortsOf(const TcpListeners& listeners) {
  std::vector<std::uint16_t> ports;
  for (const auto& listener : listeners) {
    boost::system::error_code error;
    const auto endpoint = listener->local_endpoint(error);
    ports.push_back(error ? 0 : endpoint.port());
  }
  return ports;
}

void CloseAll(TcpListeners& listeners) {
  for (auto& listener : listeners) {
    boost::system::error_code ignored;
    listener->close(ignored);
  }
}

}  // namespace kestrani
