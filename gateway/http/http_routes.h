// What the HTTP front end answers: a request, read whole by the connection, to its endpoint.
//
//   POST /v1/pages          pages as JSON (http_api.h), 202 with their ids after the commit; with
//                           an Idempotency-Key the same key within 24 h answers the first ids
//   GET  /v1/pages/{id}     the page and its attempts; 404 for an unknown id
//   POST /v1/alertmanager   an Alertmanager notification (alertmanager.h), 200 after the commit
//                           or for a repeat within the duplicate window
//   GET  /metrics           the Prometheus text (metrics.h)
//   GET  /healthz           200 "ok" while the queue can store and the port is open, 503 and why
// When the token is required, every endpoint but /healthz wants "Authorization: Bearer TOKEN"
// (compared in constant time): 401 without it, counted. Unknown path 404, wrong method 405.
// Errors are JSON {"error", "field"}; 503 when the queue cannot store (nothing is stored).
//
// The receivers, the template, the duplicate window and the token are read from the config as it
// is when the request comes (LiveConfig::Current), so that a reload holds from the next request.
//
// Runs on the loop's thread, which never waits for the disk: the queue is read by the QueueReader
// (GET /v1/pages/{id}, the queue's depth and oldest page for /metrics) and the answer posted back
// onto the loop, the loop kept running until it is there; /healthz answers at once from the last
// waiting count the reader got (and asks it for a fresh one). A reply may come later (after a
// commit or a read), posted onto the loop. Each reply is counted by endpoint and status when the
// connection sends it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/common/log.h"
#include "gateway/config/live_config.h"
#include "gateway/http/field_refusal.h"
#include "gateway/intake/intake.h"
#include "gateway/metrics/metrics.h"
#include "gateway/queue/queue_reader.h"

namespace kestrani {

// The transmitter's state as the sender sees it, read at the moment of a scrape.
struct TransmitterStatus {
  bool portOpen = false;
  UnixMs lastConfirmedMs = 0;  // 0: none yet
};
using TransmitterStatusSource = std::function<TransmitterStatus()>;

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // the path, with its query if any
  std::string contentType;
  std::string authorization;
  std::string idempotencyKey;
  std::string body;
};

struct HttpReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::string allow;         // for 405: the methods the endpoint takes
  bool askForToken = false;  // 401: send WWW-Authenticate
};
using ReplyTo = std::function<void(HttpReply)>;

// The endpoint label of a request target, for the counts: the route's pattern or "unknown".
std::string EndpointOf(std::string_view target);

// A JSON error reply.
HttpReply ErrorReply(int status, std::string_view error, std::string_view field = {});

class HttpRoutes {
 public:
  HttpRoutes(boost::asio::io_context& loop, Intake& intake, QueueReader& reader, Metrics& metrics,
             TransmitterStatusSource transmitter, const LiveConfig& config, Log& log);

  void Handle(const HttpRequest& request, bool tokenRequired, const ReplyTo& reply);

  enum class Route { kPages, kPage, kAlertmanager, kMetrics, kHealth, kUnknown };
  struct Match {
    Route route = Route::kUnknown;
    std::string_view label = "unknown";
    std::string_view method;
    std::string_view id;  // of /v1/pages/{id}
  };

 private:
  void Serve(const Match& match, const HttpRequest& request, const ReplyTo& reply);
  bool Authorized(const HttpRequest& request) const;
  void PostPages(const HttpRequest& request, const ReplyTo& reply);
  void GetPage(std::string_view id, const ReplyTo& reply);
  void PostAlert(const HttpRequest& request, const ReplyTo& reply);
  void Submit(PageRequest request, int okStatus, FieldRefusal (*refusal)(const Refusal&),
              const ReplyTo& reply);
  void GetMetrics(const ReplyTo& reply);
  HttpReply MetricsReply(const QueueReader::Depth& depth) const;
  HttpReply HealthReply();
  template <typename Read>
  std::function<void(Read)> OnLoop(std::function<void(const Read&)> answer);
  Intake::Done AfterCommit(std::string source, int okStatus, ReplyTo reply);
  HttpReply Committed(const std::optional<std::vector<std::int64_t>>& ids, bool duplicate,
                      const std::string& reason, const std::string& source, int okStatus);

  boost::asio::io_context& loop_;
  Intake& intake_;
  QueueReader& reader_;
  Metrics& metrics_;
  TransmitterStatusSource transmitter_;
  const LiveConfig& config_;
  Log& log_;
  std::string lastStoreFailure_;  // empty while the last commit went well
};

}  // namespace kestrani
