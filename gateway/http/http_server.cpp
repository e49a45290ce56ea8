#include "gateway/http/http_server.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <sstream>
#include <utility>

#include "gateway/http/http_api.h"

namespace kestrani {

namespace http = boost::beast::http;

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

HttpServer::HttpServer(boost::asio::io_context& loop, Intake& intake, QueueReader& reader,
                       Metrics& metrics, TransmitterStatusSource transmitter,
                       const LiveConfig& config, HttpSettings settings, Log& log)
    : settings_(settings),
      routes_(loop, intake, reader, metrics, std::move(transmitter), config, log),
      parts_{routes_, settings_.limits, metrics, log},
      listener_(loop, settings_.limits.mostConnections, {"HTTP", RefusalText(), {}}, log) {}

bool HttpServer::Listen(const ListenAddress& address, std::string& reason) {
  const bool tokenRequired = settings_.tokenOnLoopback || !IsLoopback(address);
  return listener_.Listen(address, tokenRequired ? " (bearer token required)" : "",
                          MakerOf<HttpConnection>(parts_, tokenRequired), reason);
}

void HttpServer::Stop() {
  listener_.Stop();
}

std::vector<std::uint16_t> HttpServer::Ports() const {
  return listener_.Ports();
}

}  // namespace kestrani
