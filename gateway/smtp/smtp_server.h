// The SMTP front end: mail to page. Listeners and connections on the daemon's Boost.Asio loop,
// on TCP, under one connection limit (a connection beyond it gets 421 and is closed, counted as
// a refusal); each connection is an SmtpConnection (smtp_connection.h) with its own SmtpSession.
// The clients let in, the domains taken, the size of a message and how a mail becomes a page
// are read from the live config at each connection and each mail, so a reload holds from the
// next; the listeners' addresses are those it started with.
//
// Stop closes the listeners and every connection; a connection that waits for a commit sends
// its reply first. All of it runs on the loop's one thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/log.h"
#include "gateway/config/config.h"
#include "gateway/config/live_config.h"
#include "gateway/intake/intake.h"
#include "gateway/listener/connection_listener.h"
#include "gateway/metrics/metrics.h"
#include "gateway/smtp/smtp_connection.h"

namespace kestrani {

class SmtpServer {
 public:
  SmtpServer(boost::asio::io_context& loop, Intake& intake, const LiveConfig& config,
             Metrics& metrics, SmtpLimits limits, Log& log);
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  // As the ConnectionListener's; the log line is "listening for SMTP on ADDR:PORT".
  bool Listen(const ListenAddress& address, std::string& reason);
  void Stop();
  std::vector<std::uint16_t> Ports() const;

 private:
  SmtpLimits limits_;
  std::string host_;
  std::function<bool(std::string_view)> knowsRecipient_;
  SmtpConnection::Parts parts_;  // what every connection is given; refers to the members above
  ConnectionListener listener_;
};

}  // namespace kestrani
