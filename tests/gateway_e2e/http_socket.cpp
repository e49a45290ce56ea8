/*
 * Drives a raw HTTP/1.1 client connection for tests. The constructor connects a TCP socket, Send
 * and SendUntilAnswered push bytes out, and ReadResponse pulls replies through Beast's response
 * parser. Received bytes collect in pending_: Fill appends to it and Feed consumes from it. Bytes
 * left over after one response stay there for the next ReadResponse call, which starts a fresh
 * parser. A single deadline bounds every Fill of one read, so the timeout covers the whole
 * response rather than each recv.
 */
#include "tests/gateway_e2e/http_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <nlohmann/json.hpp>

namespace gateway_e2e {
namespace {

namespace http = boost::beast::http;

using Parser = http::response_parser<http::string_body>;

// Feeds the pending bytes to the parser; the bytes it took are gone from pending. True once the
// response is whole; `failed` when the bytes are no HTTP.
bool Feed(Parser& parser, std::string& pending, bool& failed) {
  // Stopping as soon as the parser is done leaves the bytes of any following response in pending
  // for the next ReadResponse.
  while (!pending.empty() && !parser.is_done()) {
    boost::beast::error_code error;
    const std::size_t used = parser.put(boost::asio::buffer(pending), error);
    // put may take only part of the buffer, for example just the header, and the rest is offered
    // again on the next turn.
    pending.erase(0, used);
    // need_more means the bytes left are too few for the next element, so the caller has to Fill
    // more rather than treat this as failure.
    if (error == http::error::need_more) break;
    if (error) {
      failed = true;
      return false;
    }
  }
  return parser.is_done();
}

// A response without a Content-Type header gives an empty contentType, because Beast's field
// lookup yields an empty view.
HttpReply ReplyOf(Parser& parser) {
  HttpReply reply;
  const auto& response = parser.get();
  reply.status = static_cast<int>(response.result_int());
  reply.body = response.body();
  reply.contentType = std::string(response[http::field::content_type]);
  return reply;
}

}  // namespace

HttpSocket::HttpSocket(int port, const std::string& host) {
  // The descriptor moves into fd_ only after connect succeeds. Any failure, including a host that
  // inet_pton cannot read as dotted IPv4, leaves Connected() false.
  kestrani::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd.Valid() && inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1 &&
      connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    fd_ = std::move(fd);
  }
}

bool HttpSocket::Send(std::string_view bytes) {
  while (!bytes.empty() && fd_.Valid()) {
    // With MSG_NOSIGNAL a peer's close shows as an EPIPE error instead of SIGPIPE. A partial send
    // loops for the rest.
    const ssize_t sent = send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return bytes.empty();
}

bool HttpSocket::SendUntilAnswered(std::string_view bytes) {
  constexpr std::size_t kPiece = 4096;
  while (!bytes.empty() && fd_.Valid()) {
    pollfd watch{fd_.Get(), POLLIN, 0};
    // A zero-timeout poll that finds the socket readable means the server already answered or
    // closed, so the rest is not pushed. The result is false even though no send failed.
    if (poll(&watch, 1, 0) > 0) return false;  // an answer or the end came already
    if (!Send(bytes.substr(0, kPiece))) return false;
    // This advances by 4096, or by the remainder when fewer bytes are left.
    bytes.remove_prefix(std::min(kPiece, bytes.size()));
  }
  return bytes.empty();
}

bool HttpSocket::Fill(std::chrono::steady_clock::time_point deadline, bool& timedOut) {
  const auto left =
      std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
  pollfd watch{fd_.Get(), POLLIN, 0};
  // Past the deadline what is there already is still read.
  if (poll(&watch, 1, static_cast<int>(std::max<Duration::rep>(0, left.count()))) <= 0) {
    timedOut = true;
    return true;
  }
  char buffer[4096];
  const ssize_t got = recv(fd_.Get(), buffer, sizeof buffer, 0);
  // An interrupted recv is neither data nor the end, so the caller loops and polls again with the
  // time that is left.
  if (got < 0 && errno == EINTR) return true;
  // Zero is EOF and a negative result is a reset or another error; both end the stream.
  if (got <= 0) return false;
  pending_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

HttpReply HttpSocket::ReadResponse(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Parser parser;
  // The limit is 16 MiB (1 << 24 bytes). A larger body makes put fail, and the reply keeps status
  // -1.
  parser.body_limit(std::uint64_t{1} << 24);
  bool failed = false;
  while (fd_.Valid() && !failed) {
    // Feeding first lets a response already buffered by an earlier read come back without a new
    // recv.
    if (Feed(parser, pending_, failed)) return ReplyOf(parser);
    bool timedOut = false;
    if (!Fill(deadline, timedOut)) {
      boost::beast::error_code error;
      if (parser.got_some()) parser.put_eof(error);  // a body that runs to the end
      if (parser.got_some() && !error && parser.is_done()) return ReplyOf(parser);
      HttpReply reply;
      reply.closed = true;
      return reply;
    }
    // On a timeout the loop breaks and returns the default reply: status -1, closed false.
    if (timedOut) break;
  }
  return {};
}

bool HttpSocket::Closed(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fd_.Valid()) {
    // Cleared on each turn so that whatever arrives before the end is discarded.
    pending_.clear();
    bool timedOut = false;
    if (!Fill(deadline, timedOut)) return true;
    if (timedOut) return false;
  }
  return true;
}

std::string HttpRequest(std::string_view method, std::string_view target, std::string_view body,
                        const std::vector<std::string>& headers) {
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  request += "Host: 127.0.0.1\r\n";
  for (const std::string& header : headers) request += header + "\r\n";
  // POST always carries Content-Length, 0 for an empty body. Other methods carry it only when a
  // body is given.
  if (!body.empty() || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n";
  request += body;
  return request;
}

HttpReply Exchange(int port, const std::string& request, const std::string& host) {
  HttpSocket client(port, host);
  // A failed send is not checked here; it shows up as a reply with status -1.
  if (!client.Connected()) return {};
  client.Send(request);
  return client.ReadResponse();
}

std::string JsonMember(const std::string& body, const std::string& name) {
  // With exceptions off, bad JSON parses to a discarded value, which is not an object, so the
  // result is "". A member that is not a string also gives "".
  const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return "";
  const auto member = json.find(name);
  return member != json.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace gateway_e2e
