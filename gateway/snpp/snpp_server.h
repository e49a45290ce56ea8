// The SNPP front end: listeners and connections on the daemon's Boost.Asio loop, on TCP and on
// the local socket (its clients need no LOGIn: snpp_session.h), under one connection limit.
//
// Each connection gets the greeting and then one SnppSession (snpp_session.h); the server owns
// the limits that protect the daemon from a client: a line longer than mostLineBytes, no whole
// command for idleMs, or a connection beyond mostConnections gets 421 and is closed, and nothing
// else is disturbed. A line is read, answered and its answer written before the next is read, so
// a client that does not read its answers cannot make the daemon buffer without end. The request
// of a SEND goes to the intake (intake/intake.h); the answer is sent when the commit is done. An
// MSTAtus reads its page through the queue's reader (queue/queue_reader.h).
//
// Stop closes the listeners and every connection; a connection that waits for a commit sends
// its answer first. All of it runs on the loop's one thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "gateway/common/log.h"
#include "gateway/config/config.h"
#include "gateway/intake/intake.h"
#include "gateway/listener/connection_listener.h"
#include "gateway/queue/queue_reader.h"
#include "gateway/snpp/snpp_connection.h"
#include "gateway/snpp/snpp_session.h"

namespace kestrani {

class SnppServer {
 public:
  SnppServer(boost::asio::io_context& loop, Intake& intake, QueueReader& reader, SnppPolicy policy,
             SnppLimits limits, Log& log);
  SnppServer(const SnppServer&) = delete;
  SnppServer& operator=(const SnppServer&) = delete;

  // As the ConnectionListener's (connection_listener.h); the log line is "listening for SNPP
  // on ADDR:PORT".
  bool Listen(const ListenAddress& address, std::string& reason);
  // The local socket at path, its file of the group (local_listener.h); the log line is
  // "listening for SNPP on unix:PATH (mode 0660, group GROUP)".
  bool ListenLocal(const std::string& path, const std::string& group, LocalSocketError& error);
  void Stop();
  std::vector<std::uint16_t> Ports() const;

 private:
  SnppPolicy policy_;
  SnppLimits limits_;
  SnppConnection::Parts parts_;  // what every connection is given; refers to the members above
  ConnectionListener listener_;
};

}  // namespace kestrani
