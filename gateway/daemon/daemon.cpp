#include "gateway/daemon/daemon.h"

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

#include "gateway/config/password.h"
#include "gateway/daemon/stop_signals.h"
#include "gateway/http/http_server.h"
#include "gateway/metrics/metrics.h"
#include "gateway/queue/page_queue.h"
#include "gateway/queue/queue_writer.h"
#include "gateway/sender/sender.h"
#include "gateway/snpp/snpp_server.h"

namespace kestrani {

namespace {

constexpr int kFailure = 1;

SnppPolicy PolicyOf(const GatewayConfig& config) {
  SnppPolicy policy;
  if (config.users.empty()) return policy;
  policy.checkLogin = [users = config.users](std::string_view user, std::string_view password) {
    for (const UserEntry& entry : users) {
      if (entry.name == user) return PasswordMatches(entry.passwordHash, password);
    }
    // An unknown user costs the same hashing as a known one: the time of the answer does not
    // tell which users there are.
    PasswordMatches(users.front().passwordHash, password);
    return false;
  };
  return policy;
}

std::unique_ptr<PageQueue> OpenQueue(const GatewayConfig& config, SyncMode mode, Log& log) {
  std::string reason;
  auto queue = PageQueue::Open(config.queuePath, mode, reason);
  if (!queue) log.Error("cannot use the queue " + config.queuePath + ": " + reason);
  return queue;
}

void RequeueInterrupted(PageQueue& queue, Log& log) {
  for (const std::int64_t id : queue.RequeueInterrupted()) {
    log.Notice("page " + std::to_string(id) +
               " was on its way when the gateway stopped: it is sent again");
  }
}

SenderSettings SenderSettingsOf(const GatewayConfig& config, Metrics& metrics) {
  SenderSettings settings;
  settings.metrics = &metrics;
  settings.device = config.device;
  settings.answerTimeoutMs = config.answerTimeoutMs;
  settings.attempts = config.attempts;
  return settings;
}

HttpSettings HttpSettingsOf(const GatewayConfig& config) {
  HttpSettings settings;
  settings.config = config;
  return settings;
}

// Opens every listener of both front ends; false (logged) when one cannot be opened.
bool ListenAll(const GatewayConfig& config, SnppServer& snpp, HttpServer& http, Log& log) {
  std::string reason;
  for (const ListenAddress& address : config.listen) {
    if (!snpp.Listen(address, reason)) {
      log.Error(reason);
      return false;
    }
  }
  for (const ListenAddress& address : config.http) {
    if (!http.Listen(address, reason)) {
      log.Error(reason);
      return false;
    }
  }
  return true;
}

}  // namespace

int RunDaemon(const GatewayConfig& config, Log& log) {
  auto senderQueue = OpenQueue(config, SyncMode::kNormal, log);
  auto writerQueue = OpenQueue(config, SyncMode::kFull, log);
  auto readerQueue = OpenQueue(config, SyncMode::kNormal, log);
  if (!senderQueue || !writerQueue || !readerQueue) return kFailure;
  RequeueInterrupted(*senderQueue, log);

  Metrics metrics;
  Sender sender(SenderSettingsOf(config, metrics), std::move(senderQueue), log);
  boost::asio::io_context loop(1);
  auto writer = std::make_unique<QueueWriter>(std::move(writerQueue), config.expiryMs,
                                              [&sender] { sender.Nudge(); });
  SnppServer server(loop, *writer, PolicyOf(config), SnppLimits{}, metrics, log);
  HttpServer http(
      loop, *writer, std::move(readerQueue), metrics,
      [&sender] {
        return TransmitterStatus{sender.PortOpen(), sender.LastConfirmedMs()};
      },
      HttpSettingsOf(config), log);
  StopSignals signals(loop);
  std::string reason;
  if (!signals.Ready(reason)) {
    log.Error(reason);
    return kFailure;
  }
  if (!ListenAll(config, server, http, log)) return kFailure;
  sender.Start();
  log.Notice("gateway started: device " + config.device + ", queue " + config.queuePath);

  signals.OnFirst([&](int) {
    log.Notice("stopping: no more pages are taken; the page on its way finishes");
    server.Stop();
    http.Stop();
  });
  loop.run();
  // The answers of commits that finished while the writer drained were posted to the loop.
  writer.reset();
  loop.restart();
  loop.run();
  sender.Stop();
  log.Notice("gateway stopped");
  return 0;
}

}  // namespace kestrani
