#include "gateway/snpp/snpp_connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <utility>

#include "gateway/common/clock.h"

namespace kestrani {

namespace {

constexpr std::size_t kLineEndBytes = 2;  // CR LF

}  // namespace

SnppConnection::SnppConnection(const Parts& parts, Stream socket, std::uint64_t number,
                               SnppClient client, ConnectionListener::Ended ended)
    : parts_(parts),
      ended_(std::move(ended)),
      socket_(std::move(socket)),
      input_(parts.limits.mostLineBytes + kLineEndBytes),
      idle_(socket_.get_executor()),
      session_(parts.policy, client),
      number_(number),
      client_(client) {}

SnppConnection::~SnppConnection() {
  if (ended_) ended_();
}

void SnppConnection::Start() {
  const char* const who = client_ == SnppClient::kLocal ? "local SNPP client" : "SNPP client";
  parts_.log.Info("connection " + std::to_string(number_) + ": " + who + " connected");
  Write(SnppSession::Greeting(), false);
}

void SnppConnection::Shutdown() {
  if (storing_) {
    closing_ = true;  // the answer of the SEND under way goes out first
    return;
  }
  Close();
}

void SnppConnection::ReadLine() {
  ArmIdleTimer();
  boost::asio::async_read_until(
      socket_, input_, '\n',
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t length) {
        self->OnLine(error, length);
      });
}

void SnppConnection::OnLine(const boost::system::error_code& error, std::size_t length) {
  if (closing_) return;
  if (error == boost::asio::error::not_found) {
    parts_.log.Notice("connection " + std::to_string(number_) + ": line too long, closed");
    Write("421 Line too long, goodbye\r\n", true);
    return;
  }
  if (error) {
    Close();
    return;
  }
  std::string line(boost::asio::buffers_begin(input_.data()),
                   boost::asio::buffers_begin(input_.data()) + static_cast<std::ptrdiff_t>(length));
  input_.consume(length);
  line.pop_back();  // the LF
  if (!line.empty() && line.back() == '\r') line.pop_back();
  Answer(session_.OnLine(line, NowUnixMs()));
}

void SnppConnection::Answer(const SnppStep& step) {
  if (step.submit) {
    Store(*step.submit);
    return;
  }
  if (step.lookup) {
    LookUp(*step.lookup);
    return;
  }
  Write(step.reply, step.close);
}

void SnppConnection::Store(PageRequest request) {
  storing_ = true;
  idle_.cancel();
  auto executor = socket_.get_executor();
  // self moves on with the answer, so that the connection is let go on the loop's thread only.
  const auto refused = parts_.intake.Submit(
      std::move(request),
      [self = shared_from_this(), executor](const std::optional<std::vector<std::int64_t>>& ids,
                                            bool /*duplicate*/, const std::string& reason) mutable {
        boost::asio::post(executor,
                          [self = std::move(self), ids, reason] { self->OnStored(ids, reason); });
      });
  if (refused) {
    storing_ = false;
    Write(SnppSession::OnRefused(refused->why), false);
  }
}

void SnppConnection::OnStored(const std::optional<std::vector<std::int64_t>>& ids,
                              const std::string& reason) {
  storing_ = false;
  const std::string who = "connection " + std::to_string(number_) + ": ";
  if (ids) {
    parts_.log.Info(who + "pages " + IdsText(*ids) + " queued");
  } else {
    parts_.log.Error(who + "pages not queued: " + reason);
  }
  Write(session_.OnStored(ids), closing_);
}

void SnppConnection::LookUp(const StatusLookup& lookup) {
  lookingUp_ = true;
  idle_.cancel();
  auto executor = socket_.get_executor();
  parts_.reader.FindPage(lookup.id, [self = shared_from_this(), executor,
                                     lookup](QueueReader::FoundPage found) mutable {
    boost::asio::post(executor, [self = std::move(self), lookup, found = std::move(found)] {
      self->OnFound(lookup, found);
    });
  });
}

void SnppConnection::OnFound(const StatusLookup& lookup, const QueueReader::FoundPage& found) {
  lookingUp_ = false;
  if (closing_) return;
  Write(SnppSession::OnStatus(lookup, found.page, found.attempts), false);
}

void SnppConnection::Write(std::string text, bool thenClose) {
  output_ = std::move(text);
  boost::asio::async_write(
      socket_, boost::asio::buffer(output_),
      [self = shared_from_this(), thenClose](const boost::system::error_code& error, std::size_t) {
        if (error || thenClose || self->closing_) {
          self->Close();
          return;
        }
        self->ReadLine();
      });
}

void SnppConnection::ArmIdleTimer() {
  idle_.expires_after(std::chrono::milliseconds(parts_.limits.idleMs));
  idle_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (error || self->closing_ || self->storing_ || self->lookingUp_) return;
    self->parts_.log.Notice("connection " + std::to_string(self->number_) +
                            ": idle too long, closed");
    self->closing_ = true;
    self->socket_.cancel();  // ends the pending read; the farewell goes out alone
    self->output_ = "421 Timeout, goodbye\r\n";
    boost::asio::async_write(
        self->socket_, boost::asio::buffer(self->output_),
        [self](const boost::system::error_code&, std::size_t) { self->Close(); });
  });
}

void SnppConnection::Close() {
  closing_ = true;
  idle_.cancel();
  boost::system::error_code ignored;
  socket_.shutdown(Stream::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace kestrani
