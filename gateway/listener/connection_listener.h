// What a network front end does with its listeners, whatever its protocol: accept on each, make
// a connection of each accepted socket (through the front end's MakeConnection for TCP, its
// MakeLocalConnection for the local socket), keep at most mostConnections open at once over all
// its listeners and turn away one beyond them with the front end's refusal (its whole last
// answer, then the close) and a log line; Stop closes the listeners (a local socket's file is
// removed) and shuts down every open connection.
//
// A connection is told when it is made how to say that it is gone (Ended, called once, from its
// destructor); it never reaches back into the listener otherwise. All of it runs on the loop's
// one thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gateway/common/log.h"
#include "gateway/config/config.h"
#include "gateway/listener/local_listener.h"
#include "gateway/listener/tcp_listener.h"

namespace kestrani {

// A connection as its listener sees it.
class AcceptedConnection {
 public:
  virtual ~AcceptedConnection() = default;
  virtual void Start() = 0;
  // At Stop: closes at once, or after the answer the connection owes its client.
  virtual void Shutdown() = 0;
};

class ConnectionListener {
 public:
  using Ended = std::function<void()>;
  template <typename Socket>
  using MakerFor = std::function<std::shared_ptr<AcceptedConnection>(
      Socket socket, std::uint64_t number, Ended ended)>;
  using MakeConnection = MakerFor<boost::asio::ip::tcp::socket>;
  using MakeLocalConnection = MakerFor<LocalSocket>;

  struct Refusal {
    std::string protocol;           // "SNPP", "HTTP": for the log
    std::string answer;             // written whole to a connection beyond the limit
    std::function<void()> counted;  // told of each such connection, when set (the metrics)
  };

  ConnectionListener(boost::asio::io_context& loop, std::size_t mostConnections, Refusal refusal,
                     Log& log);
  ~ConnectionListener();
  ConnectionListener(const ConnectionListener&) = delete;
  ConnectionListener& operator=(const ConnectionListener&) = delete;

  // Binds and listens; logs "listening for PROTOCOL on ADDR:PORT" and the remark. False and the
  // reason when the address cannot be used.
  bool Listen(const ListenAddress& address, const std::string& remark, MakeConnection make,
              std::string& reason);
  // Opens the local socket at path, its file of the group (local_listener.h); logs "listening
  // for PROTOCOL on unix:PATH (mode 0660, group GROUP)". False and why not when it cannot.
  bool ListenLocal(const std::string& path, const std::string& group, MakeLocalConnection make,
                   LocalSocketError& error);
  void Stop();

  // The ports the listeners got, in the order they were opened (port 0 asks the system for one).
  std::vector<std::uint16_t> Ports() const;

 private:
  // The open connections, shared with their Ended callbacks so that one that outlives the
  // listener finds nothing to tell.
  using Open = std::map<std::uint64_t, AcceptedConnection*>;

  template <typename Acceptor>
  void Accept(Acceptor& acceptor, const MakerFor<typename Acceptor::protocol_type::socket>& make);
  template <typename Socket>
  void Admit(Socket socket, const MakerFor<Socket>& make);
  template <typename Socket>
  void Refuse(Socket socket);

  boost::asio::io_context& loop_;
  std::size_t mostConnections_;
  Refusal refusal_;
  Log& log_;
  TcpListeners acceptors_;
  std::vector<std::unique_ptr<LocalListener>> locals_;
  // One per listener, for its accepts.
  std::vector<std::unique_ptr<MakeConnection>> makers_;
  std::vector<std::unique_ptr<MakeLocalConnection>> localMakers_;
  std::shared_ptr<Open> open_ = std::make_shared<Open>();
  std::uint64_t accepted_ = 0;
  bool stopping_ = false;
};

// The maker of a front end whose connections are made as
// Connection(parts, socket, number, extra..., ended), for sockets of the type Socket (TCP unless
// named: MakerOf<Connection, LocalSocket> for the local socket); parts must outlive the listener.
template <typename Connection, typename Socket = boost::asio::ip::tcp::socket, typename... Extra>
ConnectionListener::MakerFor<Socket> MakerOf(const typename Connection::Parts& parts,
                                             Extra... extra) {
  return [&parts, extra...](Socket socket, std::uint64_t number, ConnectionListener::Ended ended) {
    return std::static_pointer_cast<AcceptedConnection>(
        std::make_shared<Connection>(parts, std::move(socket), number, extra..., std::move(ended)));
  };
}

}  // namespace kestrani
