// What the SNPP and HTTP front ends do alike with their sockets: open a listener on an address
// (IPv6 only on an IPv6 address, the address reused at once after a restart), name an endpoint
// for the log, list the ports the listeners got, and close them.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gateway/config/config.h"

namespace kestrani {

using TcpListener = boost::asio::ip::tcp::acceptor;
using TcpListeners = std::vector<std::unique_ptr<TcpListener>>;

// A listening socket on the address; nothing and the reason when it cannot be had.
std::unique_ptr<TcpListener> OpenListener(boost::asio::io_context& loop,
                                          const ListenAddress& address, std::string& reason);

// "127.0.0.1:444", "[::1]:444".
std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint);
// The address and port a listener has (its port when 0 was asked for).
std::string ListenerText(const TcpListener& listener);

std::vector<std::uint16_t> PortsOf(const TcpListeners& listeners);
void CloseAll(TcpListeners& listeners);

}  // namespace kestrani
