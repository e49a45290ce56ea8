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
#include <cstdint>
#include <string>
#include <vector>

#include "gateway/common/log.h"
#include "gateway/config/config.h"
#include "gateway/config/live_config.h"
#include "gateway/http/http_connection.h"
#include "gateway/http/http_routes.h"
#include "gateway/intake/intake.h"
#include "gateway/listener/connection_listener.h"
#include "gateway/metrics/metrics.h"
#include "gateway/queue/queue_reader.h"

namespace kestrani {

struct HttpSettings {
  bool tokenOnLoopback = false;
  HttpLimits limits;
};

class HttpServer {
 public:
  // reader: where the routes read the queue, off the loop's thread. config: where they read the
  // token, the receivers, the alert template and the duplicate window, at each request.
  HttpServer(boost::asio::io_context& loop, Intake& intake, QueueReader& reader, Metrics& metrics,
             TransmitterStatusSource transmitter, const LiveConfig& config, HttpSettings settings,
             Log& log);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listen also decides whether the address asks for the token (above) and says so after
  // "listening for HTTP on ADDR:PORT"; else all three are the ConnectionListener's.
  bool Listen(const ListenAddress& address, std::string& reason);
  void Stop();
  std::vector<std::uint16_t> Ports() const;

 private:
  HttpSettings settings_;
  HttpRoutes routes_;
  HttpConnection::Parts parts_;  // what every connection is given; refers to the members above
  ConnectionListener listener_;
};

}  // namespace kestrani
