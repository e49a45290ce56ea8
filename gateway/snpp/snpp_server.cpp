#include "gateway/snpp/snpp_server.h"

#include <utility>

namespace kestrani {

namespace {

constexpr char kRefusal[] = "421 Too many connections, try again later\r\n";

}  // namespace

SnppServer::SnppServer(boost::asio::io_context& loop, Intake& intake, QueueReader& reader,
                       SnppPolicy policy, SnppLimits limits, Log& log)
    : policy_(std::move(policy)),
      limits_(limits),
      parts_{intake, reader, policy_, limits_, log},
      listener_(loop, limits.mostConnections, {"SNPP", kRefusal, {}}, log) {}

bool SnppServer::Listen(const ListenAddress& address, std::string& reason) {
  return listener_.Listen(address, "", MakerOf<SnppConnection>(parts_, SnppClient::kNetwork),
                          reason);
}

bool SnppServer::ListenLocal(const std::string& path, const std::string& group,
                             LocalSocketError& error) {
  return listener_.ListenLocal(
      path, group, MakerOf<SnppConnection, LocalSocket>(parts_, SnppClient::kLocal), error);
}

void SnppServer::Stop() {
  listener_.Stop();
}

std::vector<std::uint16_t> SnppServer::Ports() const {
  return listener_.Ports();
}

}  // namespace kestrani
