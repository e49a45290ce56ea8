// One SMTP client's connection on TCP: checks at its start that the client's address is one the
// config lets in (smtp_networks; else 554 5.7.1 and the close), sends the greeting, reads what the
// client sends in bounded lines (line_buffer.h), hands each to its SmtpSession and writes the
// replies of the lines a read brought at once (so a pipelining client gets them together, and a
// client that does not read its replies stops being read). A mail whose DATA ended is made into
// requests (mail_requests.h) and handed to the intake one request after the other; no line is
// read meanwhile, and the reply (mail_outcome.h) goes out when the last is answered.
//
// Its limits: no whole line for idleMs, or a message not ended dataMs after its DATA, gets 421
// and the close; replies not taken by the client within idleMs, the close. Every refusal of the
// client is counted (smtp_metrics.h). The log names the connection by number and the client by its
// address, a mail by its Message-ID and pages by id; never a subject, a body or an envelope
// address.
//
// It lives as long as a handler of its own is pending (shared_from_this) and calls ended when it
// is gone. Shutdown, from the listener's Stop, closes it at once, or after the reply of a mail
// whose commit is under way.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/common/log.h"
#include "gateway/config/live_config.h"
#include "gateway/intake/intake.h"
#include "gateway/listener/connection_listener.h"
#include "gateway/metrics/metrics.h"
#include "gateway/smtp/line_buffer.h"
#include "gateway/smtp/mail_outcome.h"
#include "gateway/smtp/smtp_session.h"

namespace kestrani {

struct SmtpLimits {
  int idleMs = 60 * 1000;
  int dataMs = 5 * 60 * 1000;
  std::size_t mostConnections = 64;
};

class SmtpConnection : public AcceptedConnection,
                       public std::enable_shared_from_this<SmtpConnection> {
 public:
  // What every connection of a server shares; it outlives them.
  struct Parts {
    Intake& intake;
    const LiveConfig& config;
    Metrics& metrics;
    const SmtpLimits& limits;
    const std::string& host;  // the name in the greeting and the replies
    // Whether a name is a pager's or a group's of the config as it is now (RCPT).
    const std::function<bool(std::string_view)>& knowsRecipient;
    Log& log;
  };

  using Socket = boost::asio::ip::tcp::socket;

  SmtpConnection(const Parts& parts, Socket socket, std::uint64_t number,
                 ConnectionListener::Ended ended);
  ~SmtpConnection() override;
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  void Start() override;
  void Shutdown() override;

 private:
  void Read();
  void OnRead(const boost::system::error_code& error, std::size_t length);
  void TakeLines();
  bool Take(const SmtpStep& step);
  void Submit(const SmtpMail& mail);
  void SubmitNext();
  void OnStored(const std::optional<std::vector<std::int64_t>>& ids, bool duplicate,
                const std::string& reason);
  void Answered();
  void Flush();
  void ArmTimer();
  void OnTimeout();
  void Close();
  std::string Who() const;

  Parts parts_;
  ConnectionListener::Ended ended_;
  Socket socket_;
  std::uint64_t number_;
  std::string peer_;
  boost::asio::steady_timer timer_;
  SmtpSession session_;
  LineBuffer lines_;
  std::array<char, 4096> input_{};
  std::string replies_;                // those of the lines taken, not yet written
  std::string output_;                 // being written
  std::vector<PageRequest> requests_;  // of the mail being stored, the next first
  std::size_t nextRequest_ = 0;
  std::string messageId_;
  MailOutcome outcome_;
  std::optional<std::chrono::steady_clock::time_point> dataSince_;  // the DATA under way began
  bool writing_ = false;
  bool storing_ = false;
  bool closeAfterWrite_ = false;
  bool closing_ = false;
};

}  // namespace kestrani
