#include "gateway/http/http_routes.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <cctype>
#include <limits>
#include <memory>
#include <utility>

#include "base/decimal_text.h"
#include "gateway/config/password.h"
#include "gateway/http/alertmanager.h"
#include "gateway/http/http_api.h"

namespace kestrani {

namespace {

constexpr UnixMs kIdempotencyWindowMs = std::int64_t{24} * 3600 * 1000;
constexpr std::string_view kPagePrefix = "/v1/pages/";

HttpRoutes::Match MatchTarget(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  using Route = HttpRoutes::Route;
  if (path == "/v1/pages") return {Route::kPages, "/v1/pages", "POST", {}};
  if (path == "/v1/alertmanager") return {Route::kAlertmanager, "/v1/alertmanager", "POST", {}};
  if (path == "/metrics") return {Route::kMetrics, "/metrics", "GET", {}};
  if (path == "/healthz") return {Route::kHealth, "/healthz", "GET", {}};
  if (path.size() > kPagePrefix.size() && path.substr(0, kPagePrefix.size()) == kPagePrefix &&
      path.find('/', kPagePrefix.size()) == std::string_view::npos) {
    return {Route::kPage, "/v1/pages/{id}", "GET", path.substr(kPagePrefix.size())};
  }
  return {};
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "application/json", with or without parameters ("; charset=utf-8").
bool IsJson(std::string_view contentType) {
  return EqualNoCase(Trimmed(contentType.substr(0, contentType.find(';'))), "application/json");
}

// The page as JSON with its attempts; 404 when there is none.
HttpReply PageReply(const QueueReader::FoundPage& found) {
  if (!found.page) return ErrorReply(404, "no page with this id", "id");
  HttpReply page;
  page.body = PageJson(*found.page, found.attempts);
  return page;
}

HttpReply TextReply(int status, std::string text) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = "text/plain; charset=utf-8";
  reply.body = std::move(text);
  return reply;
}

}  // namespace

std::string EndpointOf(std::string_view target) {
  return std::string(MatchTarget(target).label);
}

HttpReply ErrorReply(int status, std::string_view error, std::string_view field) {
  HttpReply reply;
  reply.status = status;
  reply.body = ErrorJson(error, field);
  return reply;
}

HttpRoutes::HttpRoutes(boost::asio::io_context& loop, Intake& intake, QueueReader& reader,
                       Metrics& metrics, TransmitterStatusSource transmitter,
                       const LiveConfig& config, Log& log)
    : loop_(loop),
      intake_(intake),
      reader_(reader),
      metrics_(metrics),
      transmitter_(std::move(transmitter)),
      config_(config),
      log_(log) {}

void HttpRoutes::Handle(const HttpRequest& request, bool tokenRequired, const ReplyTo& reply) {
  const Match match = MatchTarget(request.target);
  if (tokenRequired && match.route != Route::kHealth && !Authorized(request)) {
    metrics_.Unauthorized();
    HttpReply refused = ErrorReply(401, "a valid bearer token is required", "Authorization");
    refused.askForToken = true;
    reply(refused);
    return;
  }
  if (match.route == Route::kUnknown) {
    reply(ErrorReply(404, "no such endpoint"));
    return;
  }
  if (request.method != match.method) {
    HttpReply wrong = ErrorReply(405, "the endpoint takes " + std::string(match.method) + " only");
    wrong.allow = std::string(match.method);
    reply(wrong);
    return;
  }
  Serve(match, request, reply);
}

void HttpRoutes::Serve(const Match& match, const HttpRequest& request, const ReplyTo& reply) {
  switch (match.route) {
    case Route::kPages:
      return PostPages(request, reply);
    case Route::kPage:
      return GetPage(match.id, reply);
    case Route::kAlertmanager:
      return PostAlert(request, reply);
    case Route::kMetrics:
      return GetMetrics(reply);
    case Route::kHealth:
    case Route::kUnknown:
      return reply(HealthReply());
  }
}

// "Bearer TOKEN" (the scheme in any case) with the configured token; never without one.
bool HttpRoutes::Authorized(const HttpRequest& request) const {
  constexpr std::string_view kScheme = "bearer ";
  const std::string_view value = request.authorization;
  const std::shared_ptr<const GatewayConfig> config = config_.Current();
  if (config->httpToken.empty() || value.size() < kScheme.size()) return false;
  if (!EqualNoCase(value.substr(0, kScheme.size()), kScheme)) return false;
  return ConstantTimeEqual(Trimmed(value.substr(kScheme.size())), config->httpToken);
}

void HttpRoutes::PostPages(const HttpRequest& request, const ReplyTo& reply) {
  if (!IsJson(request.contentType)) {
    reply(ErrorReply(415, "the content type must be application/json", "Content-Type"));
    return;
  }
  PostedPages read = ReadPageRequest(request.body);
  if (read.status != 202) {
    reply(ErrorReply(read.status, read.error, read.field));
    return;
  }
  if (!request.idempotencyKey.empty()) {
    read.request.once = OnceKey{"idempotency:" + request.idempotencyKey, kIdempotencyWindowMs};
  }
  Submit(std::move(read.request), 202, &PagesRefusal, reply);
}

void HttpRoutes::GetPage(std::string_view id, const ReplyTo& reply) {
  const std::optional<std::uint64_t> number =
      ParseDecimal(id, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  if (!number) {
    reply(PageReply({}));
    return;
  }
  reader_.FindPage(static_cast<std::int64_t>(*number),
                   OnLoop<QueueReader::FoundPage>(
                       [reply](const QueueReader::FoundPage& found) { reply(PageReply(found)); }));
}

void HttpRoutes::PostAlert(const HttpRequest& request, const ReplyTo& reply) {
  AlertPlan plan = PlanAlertNotification(request.body, *config_.Current());
  if (plan.status != 200) {
    reply(ErrorReply(plan.status, plan.error, plan.field));
    return;
  }
  Submit(std::move(plan.request), 200, &AlertRefusal, reply);
}

// The request to the intake; a refusal answered at once with 400 as the endpoint words it. A
// notification's refusal is logged too: nobody reads Alertmanager's answer.
void HttpRoutes::Submit(PageRequest request, int okStatus, FieldRefusal (*refusal)(const Refusal&),
                        const ReplyTo& reply) {
  const PageSource source = request.source;
  const auto refused = intake_.Submit(
      std::move(request), AfterCommit(std::string(PageSourceName(source)), okStatus, reply));
  if (!refused) return;
  const FieldRefusal answer = refusal(*refused);
  if (source == PageSource::kAlertmanager) {
    log_.Notice("HTTP: alertmanager notification not paged: " + answer.error);
  }
  reply(ErrorReply(400, answer.error, answer.field));
}

// The writer's answer, carried onto the loop. The reply moves along with it, so that what it
// holds (the connection) is let go on the loop's thread only.
Intake::Done HttpRoutes::AfterCommit(std::string source, int okStatus, ReplyTo reply) {
  return [this, source = std::move(source), okStatus, reply = std::move(reply)](
             const std::optional<std::vector<std::int64_t>>& ids, bool duplicate,
             const std::string& reason) mutable {
    boost::asio::post(
        loop_, [this, source = std::move(source), okStatus, reply = std::move(reply), ids,
                duplicate, reason] { reply(Committed(ids, duplicate, reason, source, okStatus)); });
  };
}

// What the reader read, carried onto the loop and answered there; the loop keeps running until
// it is. The answer moves along with it, so that what it holds (the connection) is let go on the
// loop's thread only.
template <typename Read>
std::function<void(Read)> HttpRoutes::OnLoop(std::function<void(const Read&)> answer) {
  return [this, answer = std::move(answer),
          work = boost::asio::make_work_guard(loop_)](Read read) mutable {
    boost::asio::post(loop_, [answer = std::move(answer), work = std::move(work),
                              read = std::move(read)]() mutable {
      answer(read);
      answer = nullptr;
      work.reset();
    });
  };
}

HttpReply HttpRoutes::Committed(const std::optional<std::vector<std::int64_t>>& ids, bool duplicate,
                                const std::string& reason, const std::string& source,
                                int okStatus) {
  if (!ids) {
    lastStoreFailure_ = reason.empty() ? "unknown" : reason;
    log_.Error("HTTP: " + source + " pages not queued: " + reason);
    return ErrorReply(503, "the queue cannot store pages now");
  }
  lastStoreFailure_.clear();
  std::string idsText;
  for (const std::int64_t id : *ids) idsText += " " + std::to_string(id);
  if (duplicate) {
    log_.Info("HTTP: a repeat of " + source + " pages" + idsText + ": not queued again");
  } else {
    log_.Info("HTTP: " + source + " pages" + idsText + " queued");
  }
  HttpReply stored;
  stored.status = okStatus;
  stored.body = IdsJson(*ids);
  return stored;
}

void HttpRoutes::GetMetrics(const ReplyTo& reply) {
  reader_.ReadDepth(OnLoop<QueueReader::Depth>(
      [this, reply](const QueueReader::Depth& depth) { reply(MetricsReply(depth)); }));
}

HttpReply HttpRoutes::MetricsReply(const QueueReader::Depth& depth) const {
  Metrics::Snapshot snapshot;
  snapshot.queueDepth = depth.waiting < 0 ? 0 : depth.waiting;
  snapshot.oldestQueuedAcceptedMs = depth.oldestAcceptedMs;
  if (depth.waiting >= 0) snapshot.depthByClass = depth.byClass;
  const TransmitterStatus transmitter = transmitter_ ? transmitter_() : TransmitterStatus{};
  snapshot.portOpen = transmitter.portOpen;
  snapshot.lastConfirmedMs = transmitter.lastConfirmedMs;
  HttpReply reply = TextReply(200, metrics_.Render(snapshot, NowUnixMs()));
  reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
  return reply;
}

HttpReply HttpRoutes::HealthReply() {
  std::string problems;
  const auto add = [&problems](const char* problem) {
    problems += (problems.empty() ? "" : "; ") + std::string(problem);
  };
  if (!lastStoreFailure_.empty()) add("the queue could not store the last pages");
  if (reader_.LastCountWaiting() < 0) add("the queue file cannot be read");
  reader_.RefreshCount();
  if (!(transmitter_ ? transmitter_() : TransmitterStatus{}).portOpen) {
    add("the transmitter port is not open");
  }
  return problems.empty() ? TextReply(200, "ok\n") : TextReply(503, problems + "\n");
}

}  // namespace kestrani
