// One HTTP client's connection: reads a request at a time (Boost.Beast's parser, within the
// server's limits), hands it to the routes and writes the answer, then reads the next while the
// client keeps the connection alive.
//
// A request that breaks a limit or cannot be parsed gets its error answer (431, 413, 400) and the
// connection closes; a request that does not arrive in time ends the connection without one. A
// closing connection stops sending, takes what the client still sends for up to a second and
// then closes, so that the client reads the answer before the connection ends.
//
// It is given what it needs when it is made (Parts: the routes, the limits, the counts, the log)
// and the callback for its end; it lives as long as a handler of its own is pending
// (shared_from_this) and calls ended when it is gone. Shutdown, from the listener's Stop, closes
// it at once, or after the answer it waits for (a commit under way) or is writing.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gateway/common/log.h"
#include "gateway/http/http_routes.h"
#include "gateway/listener/connection_listener.h"
#include "gateway/metrics/metrics.h"

namespace kestrani {

struct HttpLimits {
  std::size_t mostHeaderBytes = std::size_t{8} * 1024;
  std::size_t mostBodyBytes = std::size_t{64} * 1024;
  int requestMs = 10 * 1000;
  std::size_t mostConnections = 64;
};

class HttpConnection : public AcceptedConnection,
                       public std::enable_shared_from_this<HttpConnection> {
 public:
  // What every connection of a server shares; it outlives them.
  struct Parts {
    HttpRoutes& routes;
    const HttpLimits& limits;
    Metrics& metrics;
    Log& log;
  };

  HttpConnection(const Parts& parts, boost::asio::ip::tcp::socket socket, std::uint64_t number,
                 bool tokenRequired, ConnectionListener::Ended ended);
  ~HttpConnection() override;
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void Start() override;
  void Shutdown() override;

 private:
  enum class Phase { kReading, kWaiting, kWriting, kLingering };

  void ReadHeader();
  void OnHeader(const boost::system::error_code& error);
  void SendContinue();
  void ReadBody();
  void OnBody(const boost::system::error_code& error);
  bool ReadSucceeded(const boost::system::error_code& error);
  void ReadFailed(const boost::system::error_code& error);
  void Dispatch();
  void Respond(const HttpReply& reply, bool keepAlive);
  void OnWritten(const boost::system::error_code& error);
  void Linger();
  void DrainUntilClosed();
  // The handler of a read or write that goes on with next, or closes the connection on an error.
  using IoHandler = std::function<void(const boost::system::error_code&, std::size_t)>;
  IoHandler ThenOrClose(void (HttpConnection::*next)());
  void Close();
  std::string Who() const;

  Parts parts_;
  ConnectionListener::Ended ended_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  boost::beast::http::response<boost::beast::http::empty_body> continue_;
  boost::beast::http::response<boost::beast::http::string_body> response_;
  std::string endpoint_;  // of the request being answered, for the counts
  std::uint64_t number_;
  bool tokenRequired_;
  Phase phase_ = Phase::kReading;
  bool closing_ = false;
  bool closed_ = false;
};

}  // namespace kestrani
