#include "gateway/http/http_server.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <sstream>
#include <utility>

#include "gateway/http/http_api.h"
#include "gateway/http/http_connection.h"

namespace kestrani {

namespace ip = boost::asio::ip;
namespace http = boost::beast::http;
using Tcp = ip::tcp;

namespace {

constexpr unsigned kHttp11 = 11;

std::string RefusalText() {
  http::response<http::string_body> refusal{http::status::service_unavailable, kHttp11};
  refusal.set(http::field::content_type, "application/json");
  refusal.set(http::field::retry_after, "1");
  refusal.keep_alive(false);
  refusal.body() = ErrorJson("too many connections, try again later", "");
  refusal.prepare_payload();
  std::ostringstream text;
  text << refusal;
  return text.str();
}

}  // namespace

HttpServer::HttpServer(boost::asio::io_context& loop, Intake& intake,
                       std::unique_ptr<PageQueue> reader, Metrics& metrics,
                       TransmitterStatusSource transmitter, HttpSettings settings, Log& log)
    : loop_(loop),
      metrics_(metrics),
      settings_(std::move(settings)),
      log_(log),
      routes_(loop, intake, std::move(reader), metrics, std::move(transmitter), settings_.config,
              log),
      refusal_(RefusalText()) {}

HttpServer::~HttpServer() = default;

bool HttpServer::Listen(const ListenAddress& address, std::string& reason) {
  auto acceptor = OpenListener(loop_, address, reason);
  if (!acceptor) return false;
  const bool tokenRequired = settings_.tokenOnLoopback || !IsLoopback(address);
  log_.Info("listening for HTTP on " + ListenerText(*acceptor) +
            (tokenRequired ? " (bearer token required)" : ""));
  Accept(*acceptor, tokenRequired);
  acceptors_.push_back(std::move(acceptor));
  return true;
}

void HttpServer::Accept(Tcp::acceptor& acceptor, bool tokenRequired) {
  acceptor.async_accept([this, &acceptor, tokenRequired](const boost::system::error_code& error,
                                                         Tcp::socket socket) {
    if (stopping_) return;
    if (!error) {
      if (connections_.size() >= settings_.limits.mostConnections) {
        Refuse(std::move(socket));
      } else {
        auto connection =
            std::make_shared<HttpConnection>(*this, std::move(socket), ++accepted_, tokenRequired);
        connections_.insert(connection.get());
        connection->Start();
      }
    } else if (error == boost::asio::error::operation_aborted) {
      return;
    }
    // A failed accept (out of descriptors, say) leaves the listener as it was.
    Accept(acceptor, tokenRequired);
  });
}

void HttpServer::Refuse(Tcp::socket socket) {
  log_.Notice("HTTP connection refused: " + std::to_string(settings_.limits.mostConnections) +
              " connections are open");
  TurnAway(std::move(socket), refusal_);
}

std::vector<std::uint16_t> HttpServer::Ports() const {
  return PortsOf(acceptors_);
}

void HttpServer::Forget(HttpConnection* connection) {
  connections_.erase(connection);
}

void HttpServer::Stop() {
  stopping_ = true;
  CloseAll(acceptors_);
  // Shutdown may end a connection at once, which forgets it: walk a copy.
  const std::set<HttpConnection*> open = connections_;
  for (HttpConnection* connection : open) connection->Shutdown();
}

}  // namespace kestrani
