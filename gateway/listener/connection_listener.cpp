#include "gateway/listener/connection_listener.h"

#include <utility>

#include "gateway/common/printable_text.h"
#include "gateway/listener/turn_away.h"

namespace kestrani {

ConnectionListener::ConnectionListener(boost::asio::io_context& loop, std::size_t mostConnections,
                                       Refusal refusal, Log& log)
    : loop_(loop), mostConnections_(mostConnections), refusal_(std::move(refusal)), log_(log) {}

ConnectionListener::~ConnectionListener() = default;

bool ConnectionListener::Listen(const ListenAddress& address, const std::string& remark,
                                MakeConnection make, std::string& reason) {
  auto acceptor = OpenListener(loop_, address, reason);
  if (!acceptor) return false;
  log_.Info("listening for " + refusal_.protocol + " on " + ListenerText(*acceptor) + remark);
  makers_.push_back(std::make_unique<MakeConnection>(std::move(make)));
  Accept(*acceptor, *makers_.back());
  acceptors_.push_back(std::move(acceptor));
  return true;
}

bool ConnectionListener::ListenLocal(const std::string& path, const std::string& group,
                                     MakeLocalConnection make, LocalSocketError& error) {
  auto local = OpenLocalListener(loop_, path, group, error);
  if (!local) return false;
  log_.Info("listening for " + refusal_.protocol + " on " + LocalEndpointText(path) +
            " (mode 0660, group " + PrintableAscii(group) + ")");
  localMakers_.push_back(std::make_unique<MakeLocalConnection>(std::move(make)));
  Accept(local->Acceptor(), *localMakers_.back());
  locals_.push_back(std::move(local));
  return true;
}

template <typename Acceptor>
void ConnectionListener::Accept(Acceptor& acceptor,
                                const MakerFor<typename Acceptor::protocol_type::socket>& make) {
  using Socket = typename Acceptor::protocol_type::socket;
  acceptor.async_accept(
      [this, &acceptor, &make](const boost::system::error_code& error, Socket socket) {
        if (stopping_ || error == boost::asio::error::operation_aborted) return;
        // A failed accept (out of descriptors, say) leaves the listener as it was.
        if (!error) Admit(std::move(socket), make);
        Accept(acceptor, make);
      });
}

template <typename Socket>
void ConnectionListener::Admit(Socket socket, const MakerFor<Socket>& make) {
  if (open_->size() >= mostConnections_) {
    Refuse(std::move(socket));
    return;
  }
  const std::uint64_t number = ++accepted_;
  auto connection = make(std::move(socket), number, [open = std::weak_ptr<Open>(open_), number] {
    if (const auto still = open.lock()) still->erase(number);
  });
  open_->emplace(number, connection.get());
  connection->Start();
}

template <typename Socket>
void ConnectionListener::Refuse(Socket socket) {
  log_.Notice(refusal_.protocol + " connection refused: " + std::to_string(mostConnections_) +
              " connections are open");
  if (refusal_.counted) refusal_.counted();
  TurnAway(std::move(socket), refusal_.answer);
}

std::vector<std::uint16_t> ConnectionListener::Ports() const {
  return PortsOf(acceptors_);
}

void ConnectionListener::Stop() {
  stopping_ = true;
  CloseAll(acceptors_);
  for (auto& local : locals_) local->Close();
  // Shutdown may end a connection at once, which takes it out of open_: walk a copy.
  const Open open = *open_;
  for (const auto& entry : open) entry.second->Shutdown();
}

}  // namespace kestrani
