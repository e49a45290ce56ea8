// The last answer to a connection beyond the limit, on a socket of any stream protocol (TCP, a
// local socket): the farewell written whole, then the socket shut down and closed. The socket is
// held until the write ends; farewell must outlive it (a constant, or a member of the server).
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

namespace kestrani {

template <typename Socket>
void TurnAway(Socket socket, std::string_view farewell) {
  auto held = std::make_shared<Socket>(std::move(socket));
  boost::asio::async_write(*held, boost::asio::buffer(farewell.data(), farewell.size()),
                           [held](const boost::system::error_code&, std::size_t) {
                             boost::system::error_code ignored;
                             held->shutdown(boost::asio::socket_base::shutdown_both, ignored);
                             held->close(ignored);
                           });
}

}  // namespace kestrani
