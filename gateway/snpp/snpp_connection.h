// One SNPP client's connection, on TCP or on the local socket (a stream socket either way): reads
// its lines (at most the server's line limit each), keeps the idle timer, hands each line to its
// SnppSession and writes the answers, one at a time.
//
// It is given what it needs when it is made (Parts: the intake, the queue's reader for MSTAtus, the
// policy, the limits and the log), where its client is (a local client needs no LOGIn,
// snpp_session.h; the log names it local) and the callback for its end; it lives as long as a
// handler of its own is pending (shared_from_this) and calls ended when it is gone. Shutdown, from
// the listener's Stop, closes it at once, or after the answer of a SEND whose commit is under way.
// The page an MSTAtus asks about is read off the loop (QueueReader) and answered when it is read;
// no line is read meanwhile, and the idle timer waits.
#pragma once

#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/log.h"
#include "gateway/intake/intake.h"
#include "gateway/listener/connection_listener.h"
#include "gateway/queue/queue_reader.h"
#include "gateway/snpp/snpp_session.h"

namespace kestrani {

struct SnppLimits {
  std::size_t mostLineBytes = 1024;
  int idleMs = 60 * 1000;
  std::size_t mostConnections = 64;
};

class SnppConnection : public AcceptedConnection,
                       public std::enable_shared_from_this<SnppConnection> {
 public:
  // What every connection of a server shares; it outlives them.
  struct Parts {
    Intake& intake;
    QueueReader& reader;
    const SnppPolicy& policy;
    const SnppLimits& limits;
    Log& log;
  };

  // Any stream socket: a TCP or a local one is taken over as it is.
  using Stream = boost::asio::generic::stream_protocol::socket;

  SnppConnection(const Parts& parts, Stream socket, std::uint64_t number, SnppClient client,
                 ConnectionListener::Ended ended);
  ~SnppConnection() override;
  SnppConnection(const SnppConnection&) = delete;
  SnppConnection& operator=(const SnppConnection&) = delete;

  void Start() override;
  void Shutdown() override;

 private:
  void ReadLine();
  void OnLine(const boost::system::error_code& error, std::size_t length);
  void Answer(const SnppStep& step);
  void Store(PageRequest request);
  void OnStored(const std::optional<std::vector<std::int64_t>>& ids, const std::string& reason);
  void LookUp(const StatusLookup& lookup);
  void OnFound(const StatusLookup& lookup, const QueueReader::FoundPage& found);
  void Write(std::string text, bool thenClose);
  void ArmIdleTimer();
  void Close();

  Parts parts_;
  ConnectionListener::Ended ended_;
  Stream socket_;
  boost::asio::streambuf input_;
  boost::asio::steady_timer idle_;
  SnppSession session_;
  std::string output_;
  std::uint64_t number_;
  SnppClient client_;
  bool storing_ = false;
  bool lookingUp_ = false;
  bool closing_ = false;
};

}  // namespace kestrani
