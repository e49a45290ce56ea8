#include "gateway/http/http_connection.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <string_view>
#include <utility>

namespace kestrani {

namespace beast = boost::beast;
namespace http = beast::http;
using Tcp = boost::asio::ip::tcp;

namespace {

// Room in the read buffer beyond the header limit: the start of a pipelined next request.
constexpr std::size_t kBufferSlackBytes = std::size_t{8} * 1024;
constexpr int kLingerMs = 1000;
constexpr std::size_t kLingerReadBytes = 4096;
constexpr unsigned kHttp11 = 11;

bool IsParseError(const beast::error_code& error) {
  return error.category() == http::make_error_code(http::error::bad_target).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

std::string_view View(beast::string_view text) {
  return {text.data(), text.size()};
}

}  // namespace

HttpConnection::HttpConnection(const Parts& parts, Tcp::socket socket, std::uint64_t number,
                               bool tokenRequired, ConnectionListener::Ended ended)
    : parts_(parts),
      ended_(std::move(ended)),
      stream_(std::move(socket)),
      buffer_(parts.limits.mostHeaderBytes + kBufferSlackBytes),
      number_(number),
      tokenRequired_(tokenRequired) {}

HttpConnection::~HttpConnection() {
  if (ended_) ended_();
}

void HttpConnection::Start() {
  ReadHeader();
}

void HttpConnection::Shutdown() {
  closing_ = true;  // an answer waited for or being written goes out first
  if (phase_ == Phase::kReading || phase_ == Phase::kLingering) Close();
}

void HttpConnection::ReadHeader() {
  phase_ = Phase::kReading;
  const HttpLimits& limits = parts_.limits;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(limits.mostHeaderBytes));
  parser_->body_limit(static_cast<std::uint64_t>(limits.mostBodyBytes));
  // One time limit for the whole request, header and body.
  stream_.expires_after(std::chrono::milliseconds(limits.requestMs));
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                            self->OnHeader(error);
                          });
}

void HttpConnection::OnHeader(const beast::error_code& error) {
  if (!ReadSucceeded(error)) return;
  const auto& request = parser_->get();
  endpoint_ = EndpointOf(View(request.target()));
  if (request.version() >= kHttp11 && !parser_->is_done() &&
      beast::iequals(request[http::field::expect], "100-continue")) {
    SendContinue();
    return;
  }
  ReadBody();
}

void HttpConnection::SendContinue() {
  continue_ = {http::status::continue_, parser_->get().version()};
  http::async_write(stream_, continue_, ThenOrClose(&HttpConnection::ReadBody));
}

void HttpConnection::ReadBody() {
  if (parser_->is_done()) {
    Dispatch();
    return;
  }
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                     self->OnBody(error);
                   });
}

void HttpConnection::OnBody(const beast::error_code& error) {
  if (!ReadSucceeded(error)) return;
  Dispatch();
}

// False when the connection has closed, or the read failed (and that was answered).
bool HttpConnection::ReadSucceeded(const beast::error_code& error) {
  if (closed_) return false;
  if (error) {
    ReadFailed(error);
    return false;
  }
  return true;
}

void HttpConnection::ReadFailed(const beast::error_code& error) {
  endpoint_ = EndpointOf(View(parser_->get().target()));
  if (error == http::error::header_limit) {
    parts_.log.Notice(Who() + ": header too large, closed");
    Respond(ErrorReply(431, "the request's header is too large"), false);
  } else if (error == http::error::body_limit) {
    parts_.log.Notice(Who() + ": body too large, closed");
    Respond(ErrorReply(413, "the body is larger than " +
                                std::to_string(parts_.limits.mostBodyBytes) + " bytes"),
            false);
  } else if (IsParseError(error)) {
    parts_.log.Notice(Who() + ": malformed request, closed");
    Respond(ErrorReply(400, "malformed HTTP request"), false);
  } else {
    if (error == beast::error::timeout) {
      parts_.log.Notice(Who() + ": no whole request in time, closed");
    }
    Close();
  }
}

void HttpConnection::Dispatch() {
  phase_ = Phase::kWaiting;
  auto message = parser_->release();
  HttpRequest request;
  request.method = std::string(View(message.method_string()));
  request.target = std::string(View(message.target()));
  request.contentType = std::string(View(message[http::field::content_type]));
  request.authorization = std::string(View(message[http::field::authorization]));
  request.idempotencyKey = std::string(View(message["Idempotency-Key"]));
  request.body = std::move(message.body());
  const bool keepAlive = message.keep_alive();
  parts_.routes.Handle(request, tokenRequired_,
                       [self = shared_from_this(), keepAlive](const HttpReply& reply) {
                         self->Respond(reply, keepAlive);
                       });
}

void HttpConnection::Respond(const HttpReply& reply, bool keepAlive) {
  if (closed_) return;
  parts_.metrics.HttpRequest(endpoint_, reply.status);
  const unsigned version =
      parser_ && parser_->get().version() != 0 ? parser_->get().version() : kHttp11;
  response_ = {};
  response_.version(version);
  response_.result(static_cast<unsigned>(reply.status));
  response_.set(http::field::content_type, reply.contentType);
  if (!reply.allow.empty()) response_.set(http::field::allow, reply.allow);
  if (reply.askForToken) response_.set(http::field::www_authenticate, "Bearer");
  response_.body() = reply.body;
  response_.keep_alive(keepAlive && !closing_);
  response_.prepare_payload();
  phase_ = Phase::kWriting;
  stream_.expires_after(std::chrono::milliseconds(parts_.limits.requestMs));
  http::async_write(stream_, response_,
                    [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                      self->OnWritten(error);
                    });
}

void HttpConnection::OnWritten(const beast::error_code& error) {
  if (closed_) return;
  if (error || closing_) {
    Close();
    return;
  }
  if (!response_.keep_alive()) {
    Linger();
    return;
  }
  ReadHeader();
}

// Stops sending and reads what the client still sends, until it closes or a second has passed:
// closing with its bytes unread would reset the connection and could lose the answer.
void HttpConnection::Linger() {
  phase_ = Phase::kLingering;
  beast::error_code ignored;
  stream_.socket().shutdown(Tcp::socket::shutdown_send, ignored);
  buffer_.consume(buffer_.size());
  stream_.expires_after(std::chrono::milliseconds(kLingerMs));
  DrainUntilClosed();
}

void HttpConnection::DrainUntilClosed() {
  stream_.async_read_some(buffer_.prepare(kLingerReadBytes),
                          ThenOrClose(&HttpConnection::DrainUntilClosed));
}

HttpConnection::IoHandler HttpConnection::ThenOrClose(void (HttpConnection::*next)()) {
  return [self = shared_from_this(), next](const beast::error_code& error, std::size_t) {
    if (self->closed_) return;
    if (error) {
      self->Close();
      return;
    }
    (self.get()->*next)();
  };
}

void HttpConnection::Close() {
  closed_ = true;
  closing_ = true;
  beast::error_code ignored;
  stream_.socket().shutdown(Tcp::socket::shutdown_both, ignored);
  stream_.close();
}

std::string HttpConnection::Who() const {
  return "HTTP connection " + std::to_string(number_);
}

}  // namespace kestrani
