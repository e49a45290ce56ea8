// The SNPP front end: listeners and connections on the daemon's Boost.Asio loop.
//
// Each connection gets the greeting and then one SnppSession (snpp_session.h); the server owns
// the limits that protect the daemon from a client: a line longer than mostLineBytes, no whole
// command for idleMs, or a connection beyond mostConnections gets 421 and is closed, and nothing
// else is disturbed. A line is read, answered and its answer written before the next is read, so
// a client that does not read its answers cannot make the daemon buffer without end. The request
// of a SEND goes to the intake (intake/intake.h); the answer is sent when the commit is done.
//
// Stop closes the listeners and every connection; a connection that waits for a commit sends
// its answer first. All of it runs on the loop's one thread.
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
#include "gateway/intake/intake.h"
#include "gateway/listener/tcp_listener.h"
#include "gateway/metrics/metrics.h"
#include "gateway/snpp/snpp_session.h"

namespace kestrani {

struct SnppLimits {
  std::size_t mostLineBytes = 1024;
  int idleMs = 60 * 1000;
  std::size_t mostConnections = 64;
};

class SnppConnection;

class SnppServer {
 public:
  SnppServer(boost::asio::io_context& loop, Intake& intake, SnppPolicy policy, SnppLimits limits,
             Metrics& metrics, Log& log);
  ~SnppServer();
  SnppServer(const SnppServer&) = delete;
  SnppServer& operator=(const SnppServer&) = delete;

  // Binds and listens; logs "listening for SNPP on ADDR:PORT" with the port it got. False and
  // the reason when the address cannot be used.
  bool Listen(const ListenAddress& address, std::string& reason);
  void Stop();

  // The ports the listeners got, in the order they were opened (port 0 asks the system for one).
  std::vector<std::uint16_t> Ports() const;

  // For the connections.
  void Forget(SnppConnection* connection);
  Intake& PageIntake() { return intake_; }
  const SnppPolicy& Policy() const { return policy_; }
  const SnppLimits& Limits() const { return limits_; }
  Metrics& Counts() { return metrics_; }
  Log& Logger() { return log_; }
  boost::asio::io_context& Loop() { return loop_; }

 private:
  void Accept(boost::asio::ip::tcp::acceptor& acceptor);
  void Refuse(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& loop_;
  Intake& intake_;
  SnppPolicy policy_;
  SnppLimits limits_;
  Metrics& metrics_;
  Log& log_;
  TcpListeners acceptors_;
  std::set<SnppConnection*> connections_;
  std::uint64_t accepted_ = 0;
  bool stopping_ = false;
};

}  // namespace kestrani
