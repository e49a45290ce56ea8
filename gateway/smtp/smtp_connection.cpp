#include "gateway/smtp/smtp_connection.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <string_view>
#include <utility>

#include "gateway/common/printable_text.h"
#include "gateway/smtp/mail_requests.h"

namespace kestrani {

namespace {

// Each line kept whole up to the longer of the two bounds, so that the session sees a line over
// either as the longer one it is.
constexpr std::size_t kMostLineBytes = std::max(kSmtpMostCommandBytes, kSmtpMostTextLineBytes);

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// The refusal a reply is, for the metrics; nothing for a reply that refuses nothing.
std::optional<SmtpMetrics::Refusal> RefusalOf(std::string_view reply) {
  using Refusal = SmtpMetrics::Refusal;
  if (StartsWith(reply, "550") || StartsWith(reply, "452")) return Refusal::kRecipient;
  if (StartsWith(reply, "552")) return Refusal::kSize;
  if (StartsWith(reply, "500 5.5.2")) return Refusal::kLine;
  if (StartsWith(reply, "5") || StartsWith(reply, "421")) return Refusal::kCommand;
  return std::nullopt;
}

SmtpPolicy PolicyOf(const LiveConfig& live, std::size_t mostMessageBytes,
                    const std::function<bool(std::string_view)>& knowsRecipient) {
  SmtpPolicy policy;
  policy.knowsRecipient = knowsRecipient;
  policy.domainTaken = [&live](std::string_view domain) {
    const std::vector<std::string>& domains = live.Current()->smtpDomains;
    return domains.empty() || std::find(domains.begin(), domains.end(), domain) != domains.end();
  };
  policy.mostMessageBytes = mostMessageBytes;
  return policy;
}

}  // namespace

SmtpConnection::SmtpConnection(const Parts& parts, Socket socket, std::uint64_t number,
                               ConnectionListener::Ended ended)
    : parts_(parts),
      ended_(std::move(ended)),
      socket_(std::move(socket)),
      number_(number),
      timer_(socket_.get_executor()),
      session_(
          PolicyOf(parts.config, parts.config.Current()->smtpMessageBytes, parts.knowsRecipient),
          parts.host),
      lines_(kMostLineBytes) {}

SmtpConnection::~SmtpConnection() {
  if (ended_) ended_();
}

std::string SmtpConnection::Who() const {
  return "connection " + std::to_string(number_) + ": ";
}

void SmtpConnection::Start() {
  boost::system::error_code error;
  const auto remote = socket_.remote_endpoint(error);
  peer_ = error ? std::string() : remote.address().to_string();
  if (!InNetworks(parts_.config.Current()->smtpNetworks, peer_)) {
    parts_.log.Notice(Who() + "SMTP client " + PrintableAscii(peer_) +
                      " is not in smtp_networks: refused");
    parts_.metrics.Smtp().Counted(SmtpMetrics::Refusal::kNetwork);
    replies_ = "554 5.7.1 " + parts_.host + " No SMTP service for this address\r\n";
    closeAfterWrite_ = true;
    Flush();
    return;
  }
  parts_.log.Info(Who() + "SMTP client " + peer_ + " connected");
  replies_ = session_.Greeting();
  ArmTimer();
  Flush();
}

void SmtpConnection::Shutdown() {
  if (storing_) {
    closeAfterWrite_ = true;  // the reply of the mail under way goes out first
    return;
  }
  Close();
}

void SmtpConnection::Read() {
  socket_.async_read_some(
      boost::asio::buffer(input_),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t length) {
        self->OnRead(error, length);
      });
}

void SmtpConnection::OnRead(const boost::system::error_code& error, std::size_t length) {
  if (closing_) return;
  if (error) {
    if (!writing_) Close();  // else the farewell of a timeout is on its way, and closes
    return;
  }
  lines_.Add(std::string_view(input_.data(), length));
  TakeLines();
}

// The session's steps for the lines read so far, until one hands on a mail or closes; then the
// replies are written, and the reading goes on once they are.
void SmtpConnection::TakeLines() {
  while (!storing_ && !closeAfterWrite_) {
    std::optional<std::string> line = lines_.Next();
    if (!line) break;
    ArmTimer();
    if (!Take(session_.OnLine(*line))) break;
  }
  if (!storing_) Flush();
}

// One step: its reply kept to be written, its refusal counted, its mail handed on. False when
// no further line is to be taken now.
bool SmtpConnection::Take(const SmtpStep& step) {
  if (const auto refusal = RefusalOf(step.reply)) parts_.metrics.Smtp().Counted(*refusal);
  if (StartsWith(step.reply, "354")) dataSince_ = std::chrono::steady_clock::now();
  if (step.submit) dataSince_.reset();
  if (StartsWith(step.reply, "552") || StartsWith(step.reply, "500 5.5.2")) dataSince_.reset();
  replies_ += step.reply;
  if (step.close) {
    closeAfterWrite_ = true;
    return false;
  }
  if (step.submit) {
    Submit(*step.submit);
    return false;
  }
  return true;
}

void SmtpConnection::Submit(const SmtpMail& mail) {
  const GatewayConfig& config = *parts_.config.Current();
  const MailPlan plan = PlanMail(
      mail, MailSettings{config.mailText, config.mailPriorityHeaders, config.duplicateWindowMs});
  outcome_ = MailOutcome();
  messageId_ =
      plan.messageId.empty() ? "without a Message-ID" : "<" + PrintableAscii(plan.messageId) + ">";
  if (!plan.readable) {
    parts_.log.Notice(Who() + "a mail that could not be read, refused");
    parts_.metrics.Smtp().Counted(SmtpMetrics::Mail::kRefused);
    replies_ += outcome_.Reply();
    Flush();
    return;
  }
  requests_ = plan.requests;
  nextRequest_ = 0;
  storing_ = true;
  timer_.cancel();
  SubmitNext();
}

void SmtpConnection::SubmitNext() {
  while (nextRequest_ < requests_.size()) {
    PageRequest request = std::move(requests_[nextRequest_++]);
    auto executor = socket_.get_executor();
    // self moves on with the answer, so that the connection is let go on the loop's thread only.
    const auto refused = parts_.intake.Submit(
        std::move(request),
        [self = shared_from_this(), executor](const std::optional<std::vector<std::int64_t>>& ids,
                                              bool duplicate, const std::string& reason) mutable {
          boost::asio::post(executor, [self = std::move(self), ids, duplicate, reason] {
            self->OnStored(ids, duplicate, reason);
          });
        });
    if (!refused) return;  // OnStored goes on
    parts_.log.Notice(Who() + "mail " + messageId_ + ": " + MailOutcome::RefusalReply(*refused));
    outcome_.Refused(*refused);
  }
  Answered();
}

void SmtpConnection::OnStored(const std::optional<std::vector<std::int64_t>>& ids, bool duplicate,
                              const std::string& reason) {
  if (ids) {
    outcome_.Stored(*ids, duplicate);
  } else {
    parts_.log.Error(Who() + "mail " + messageId_ + ": pages not queued: " + reason);
    outcome_.NotStored();
  }
  SubmitNext();
}

// Every request of the mail is answered: the reply, and the lines read meanwhile are taken.
void SmtpConnection::Answered() {
  storing_ = false;
  requests_.clear();
  const SmtpMetrics::Mail result = outcome_.Result();
  parts_.metrics.Smtp().Counted(result);
  if (result == SmtpMetrics::Mail::kAccepted) {
    parts_.log.Info(Who() + "mail " + messageId_ + ": pages " + IdsText(outcome_.Ids()) +
                    " queued");
  } else if (result == SmtpMetrics::Mail::kDuplicate) {
    parts_.log.Info(Who() + "mail " + messageId_ + ": paged before as " + IdsText(outcome_.Ids()) +
                    ", not again");
  }
  replies_ += outcome_.Reply();
  if (closing_) return;
  ArmTimer();
  TakeLines();
}

// Writes the replies kept; once written, the connection closes or reads on.
void SmtpConnection::Flush() {
  if (writing_ || closing_) return;
  if (replies_.empty()) {
    if (!closeAfterWrite_) Read();
    return;
  }
  writing_ = true;
  output_.swap(replies_);
  replies_.clear();
  boost::asio::async_write(
      socket_, boost::asio::buffer(output_),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        self->writing_ = false;
        self->output_.clear();
        if (error || self->closeAfterWrite_) {
          self->Close();
          return;
        }
        self->TakeLines();
      });
}

void SmtpConnection::ArmTimer() {
  auto wait = std::chrono::milliseconds(parts_.limits.idleMs);
  if (dataSince_) {
    const auto left = *dataSince_ + std::chrono::milliseconds(parts_.limits.dataMs) -
                      std::chrono::steady_clock::now();
    wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(left));
  }
  timer_.expires_after(wait);
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (!error) self->OnTimeout();
  });
}

// The time ran out while a line was awaited. A connection that is storing a mail is given its
// time again once it is answered; a client that has not taken its replies in that time is let
// go without a farewell.
void SmtpConnection::OnTimeout() {
  if (closing_ || storing_) return;
  if (writing_) {
    parts_.log.Notice(Who() + "replies not taken in time, closed");
    parts_.metrics.Smtp().Counted(SmtpMetrics::Refusal::kTimeout);
    Close();
    return;
  }
  parts_.log.Notice(Who() +
                    (dataSince_ ? "message not ended in time, closed" : "idle too long, closed"));
  parts_.metrics.Smtp().Counted(SmtpMetrics::Refusal::kTimeout);
  socket_.cancel();  // ends the pending read; the farewell goes out alone
  replies_ = "421 4.4.2 " + parts_.host + " Timeout, closing the connection\r\n";
  closeAfterWrite_ = true;
  Flush();
}

void SmtpConnection::Close() {
  closing_ = true;
  timer_.cancel();
  boost::system::error_code ignored;
  socket_.shutdown(Socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace kestrani
