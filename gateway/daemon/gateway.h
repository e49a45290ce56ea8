// The gateway's parts and their one lifecycle: the queue, its writer and its reader, the sender,
// and the SNPP, HTTP and SMTP front ends and the equipment's inputs (ESPA, TAP) on one Boost.Asio
// loop, with one set of metrics.
//
// Start opens the three queue connections (the file checked; pages left "sending" go again), starts
// the writer, the reader and the sender, and opens every listener (SNPP on TCP, then on the local
// socket, then HTTP, then SMTP, then the TAP listeners, and the equipment's serial lines, which are
// tried again every second while they cannot be opened); false (the reason logged) when a part
// cannot be had. The local socket left at its default path is off, with a line that says so, when
// its folder is missing. Run runs the loop until Stop (from any thread), then ends in the one right
// order: the listeners close and the connections end (a SEND or a POST waiting for its commit gets
// its answer first), the writer commits what it was given and its answers are handed out on the
// loop, the reader and the sender (the page in flight finishes) stop. Run is called once, on one
// thread; Stop may come before it.
//
// The gateway holds the config its intake and front ends read at each request (a LiveConfig made
// from the settings' config): the users, pagers, groups, receivers, classes, the token. A reload
// replaces it through Config(); the listeners, the queue file and the sender keep what they were
// started with.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gateway/common/log.h"
#include "gateway/config/config.h"
#include "gateway/config/live_config.h"
#include "gateway/equipment/equipment_inputs.h"
#include "gateway/http/http_routes.h"
#include "gateway/http/http_server.h"
#include "gateway/intake/intake.h"
#include "gateway/metrics/metrics.h"
#include "gateway/queue/queue_reader.h"
#include "gateway/queue/queue_writer.h"
#include "gateway/sender/sender.h"
#include "gateway/smtp/smtp_server.h"
#include "gateway/snpp/snpp_server.h"

namespace kestrani {

struct GatewaySettings {
  GatewayConfig config;
  SnppLimits snppLimits;
  HttpLimits httpLimits;
  SmtpLimits smtpLimits;
  bool tokenOnLoopback = false;

  // For tests of the front ends. transmitter: when set, no sender runs and this tells the port's
  // state. writerPageCap: the writer's connection may not grow the file beyond so many of
  // SQLite's pages (a full disk). beforeEachRead: runs before each read of the reader (a slow
  // disk).
  TransmitterStatusSource transmitter;
  std::int64_t writerPageCap = 0;
  std::function<void()> beforeEachRead;
};

class Gateway {
 public:
  Gateway(GatewaySettings settings, Log& log);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  bool Start();
  void Run();
  void Stop();

  boost::asio::io_context& Loop() { return loop_; }
  Metrics& Counts() { return metrics_; }
  LiveConfig& Config() { return config_; }  // for a reload (above)
  // The ports the listeners got, in the order of the config (port 0 asks the system for one).
  std::vector<std::uint16_t> SnppPorts() const;
  std::vector<std::uint16_t> HttpPorts() const;
  std::vector<std::uint16_t> TapPorts() const;
  std::vector<std::uint16_t> SmtpPorts() const;

 private:
  bool OpenQueues();
  void StartParts();
  bool ListenAll();
  bool ListenLocal();
  TransmitterStatus Transmitter() const;
  void Drain();

  GatewaySettings settings_;
  Log& log_;
  LiveConfig config_;
  boost::asio::io_context loop_{1};
  Metrics metrics_;
  std::unique_ptr<PageQueue> senderQueue_;
  std::unique_ptr<PageQueue> writerQueue_;
  std::unique_ptr<PageQueue> readerQueue_;
  std::unique_ptr<Sender> sender_;
  std::unique_ptr<QueueWriter> writer_;
  std::unique_ptr<Intake> intake_;
  std::unique_ptr<QueueReader> reader_;
  std::unique_ptr<SnppServer> snpp_;
  std::unique_ptr<HttpServer> http_;
  std::unique_ptr<SmtpServer> smtp_;
  std::unique_ptr<EquipmentInputs> equipment_;
  bool stopped_ = false;  // on the loop's thread
};

}  // namespace kestrani
