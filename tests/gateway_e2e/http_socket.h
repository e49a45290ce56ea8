// A raw HTTP/1.1 connection from the test to the gateway over TCP: request bytes out exactly as
// the test gives them (so that it can send what no well-behaved client would), responses read
// back with Boost.Beast's parser.
//
// ReadResponse gives the next whole response: its status, body and Content-Type; status -1 and
// `closed` when the connection ended first, status -1 alone when none came within the timeout or
// the bytes were no HTTP. Bytes that are there already are read even after the timeout.
// SendUntilAnswered sends in small pieces and stops early once the gateway answered or closed (a
// server that refuses a body need not read the rest of it). Sending never raises SIGPIPE. Closed()
// waits for the end of the connection (EOF or reset), dropping bytes. HttpRequest builds a request
// with Host, Content-Length and the given header lines; Exchange sends one on a connection of its
// own and reads its response. JsonMember reads one string member of a JSON body with nlohmann (""
// when the body is no JSON object or lacks it).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace gateway_e2e {

struct HttpReply {
  int status = -1;
  bool closed = false;
  std::string body;
  std::string contentType;
};

class HttpSocket {
 public:
  using Duration = std::chrono::milliseconds;

  // Connects to host (an IPv4 address) and port; Connected() is false when it could not.
  explicit HttpSocket(int port, const std::string& host = "127.0.0.1");

  bool Connected() const { return fd_.Valid(); }
  bool Send(std::string_view bytes);
  bool SendUntilAnswered(std::string_view bytes);
  HttpReply ReadResponse(Duration timeout = Duration{10000});
  bool Closed(Duration timeout = Duration{10000});

 private:
  // Reads what is there into pending_ within the time left; false at the end of the stream.
  bool Fill(std::chrono::steady_clock::time_point deadline, bool& timedOut);

  kestrani::UniqueFd fd_;
  std::string pending_;
};

std::string HttpRequest(std::string_view method, std::string_view target, std::string_view body,
                        const std::vector<std::string>& headers = {
                            "Content-Type: application/json"});

HttpReply Exchange(int port, const std::string& request, const std::string& host = "127.0.0.1");

std::string JsonMember(const std::string& body, const std::string& name);

}  // namespace gateway_e2e
