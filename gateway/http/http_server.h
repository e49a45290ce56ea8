// The HTTP front end: listeners and connections on the daemon's Boost.Asio loop, HTTP/1.1 read
// and written by Boost.Beast, with keep-alive.
//
// The server owns the limits that protect the daemon from a client: headers over mostHeaderBytes
// get 431, a body over mostBodyBytes 413, and the connection is closed; a request (headers and
// body) that has not arrived whole within requestMs of the wait for it (an idle keep-alive
// connection included), or an answer the client does not take within that time, ends the
// connection; a connection beyond mostConnections gets 503 and is closed. Nothing else is
// disturbed. A request is read, answered and its answer written before the next is read.
//
// A listener on loopback serves every client; one beyond loopback (or any, with tokenOnLoopback)
// asks for the bearer token on every endpoint but /healthz (http_routes.h).
//
// Stop closes the listeners and every connection; a connection that waits for a commit or is
// writing an answer sends it first. All of it runs on the loop's one thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gateway/common/log.h"
#include "gateway/config/config.h"
#include "gateway/http/http_routes.h"
#include "gateway/intake/intake.h"
#include "gateway/listener/tcp_listener.h"
#include "gateway/metrics/metrics.h"
#include "gateway/queue/page_queue.h"

namespace kestrani {

struct HttpLimits {
  std::size_t mostHeaderBytes = std::size_t{8} * 1024;
  std::size_t mostBodyBytes = std::size_t{64} * 1024;
  int requestMs = 10 * 1000;
  std::size_t mostConnections = 64;
};

struct HttpSettings {
  GatewayConfig config;  // the token, the receivers, the alert template, the duplicate window
  bool tokenOnLoopback = false;
  HttpLimits limits;
};

class HttpConnection;

class HttpServer {
 public:
  // reader: a queue connection of the server's own, used on the loop's thread only.
  HttpServer(boost::asio::io_context& loop, Intake& intake, std::unique_ptr<PageQueue> reader,
             Metrics& metrics, TransmitterStatusSource transmitter, HttpSettings settings,
             Log& log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; logs "listening for HTTP on ADDR:PORT" with the port it got. False and
  // the reason when the address cannot be used.
  bool Listen(const ListenAddress& address, std::string& reason);
  void Stop();

  // The ports the listeners got, in the order they were opened (port 0 asks the system for one).
  std::vector<std::uint16_t> Ports() const;

  // For the connections.
  void Forget(HttpConnection* connection);
  HttpRoutes& Routes() { return routes_; }
  Metrics& Counts() { return metrics_; }
  const HttpLimits& Limits() const { return settings_.limits; }
  Log& Logger() { return log_; }

 private:
  void Accept(boost::asio::ip::tcp::acceptor& acceptor, bool tokenRequired);
  void Refuse(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& loop_;
  Metrics& metrics_;
  HttpSettings settings_;
  Log& log_;
  HttpRoutes routes_;
  std::string refusal_;  // the whole 503 answer to a connection beyond the limit
  TcpListeners acceptors_;
  std::set<HttpConnection*> connections_;
  std::uint64_t accepted_ = 0;
  bool stopping_ = false;
};

}  // namespace kestrani
