#include "gateway/daemon/gateway.h"

#include <boost/asio/post.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/config/password.h"
#include "gateway/recipients/roster.h"
#include "gateway/sqlite/sqlite_queue.h"

namespace kestrani {

namespace {

// True when user and password are a user's of the config.
bool CheckLogin(const GatewayConfig& config, std::string_view user, std::string_view password) {
  const std::vector<UserEntry>& users = config.users;
  if (users.empty()) return false;
  for (const UserEntry& entry : users) {
    if (entry.name == user) return PasswordMatches(entry.passwordHash, password);
  }
  // An unknown user costs the same hashing as a known one: the time of the answer does not
  // tell which users there are.
  PasswordMatches(users.front().passwordHash, password);
  return false;
}

// The SNPP sessions' policy: users, names and service levels as the config is when they are
// asked (a reload holds from the next command).
SnppPolicy PolicyOf(const LiveConfig& live) {
  SnppPolicy policy;
  policy.loginRequired = [&live] { return !live.Current()->users.empty(); };
  policy.checkLogin = [&live](std::string_view user, std::string_view password) {
    return CheckLogin(*live.Current(), user, password);
  };
  policy.knowsRecipient = [&live](std::string_view name) {
    return IsKnownRecipient(*live.Current(), name);
  };
  policy.levelClass = [&live](std::size_t level) {
    const SnppLevels& levels = live.Current()->snppLevels;
    return level < levels.size() ? levels[level] : Priority::kNormal;
  };
  return policy;
}

std::unique_ptr<PageQueue> OpenQueue(const GatewayConfig& config, SyncMode mode, Log& log) {
  std::string reason;
  auto queue = OpenSqliteQueue(config.queuePath, mode, reason);
  if (!queue) log.Error("cannot use the queue " + config.queuePath + ": " + reason);
  return queue;
}

void RequeueInterrupted(PageQueue& queue, Log& log) {
  for (const std::int64_t id : queue.RequeueInterrupted()) {
    log.Notice("page " + std::to_string(id) +
               " was on its way when the gateway stopped: it is sent again");
  }
}

// The device and the answer timeout as the gateway started; each class's policy as the live
// config has it at each attempt, so that a reload's policies hold from the next attempt on.
SenderSettings SenderSettingsOf(const LiveConfig& live, Metrics& metrics) {
  const std::shared_ptr<const GatewayConfig> config = live.Current();
  SenderSettings settings;
  settings.metrics = &metrics;
  settings.device = config->device;
  settings.answerTimeoutMs = config->answerTimeoutMs;
  settings.classPolicy = [&live](Priority priority) {
    return ClassPolicyOf(*live.Current(), priority);
  };
  return settings;
}

HttpSettings HttpSettingsOf(const GatewaySettings& gateway) {
  HttpSettings settings;
  settings.tokenOnLoopback = gateway.tokenOnLoopback;
  settings.limits = gateway.httpLimits;
  return settings;
}

// Opens a listener of the server on each address; false (logged) when one cannot be opened.
template <typename Server>
bool ListenOn(Server& server, const std::vector<ListenAddress>& addresses, Log& log) {
  std::string reason;
  for (const ListenAddress& address : addresses) {
    if (!server.Listen(address, reason)) {
      log.Error(reason);
      return false;
    }
  }
  return true;
}

}  // namespace

Gateway::Gateway(GatewaySettings settings, Log& log)
    : settings_(std::move(settings)), log_(log), config_(settings_.config) {}

// Started and never run (a listener could not be opened): no connection was accepted, so the
// parts end by their own destructors, the front ends first and the sender last.
Gateway::~Gateway() = default;

bool Gateway::Start() {
  if (!OpenQueues()) return false;
  StartParts();
  if (!ListenAll()) return false;
  if (sender_) sender_->Start();
  return true;
}

bool Gateway::OpenQueues() {
  const GatewayConfig& config = settings_.config;
  senderQueue_ = OpenQueue(config, SyncMode::kNormal, log_);
  writerQueue_ = OpenQueue(config, SyncMode::kFull, log_);
  readerQueue_ = OpenQueue(config, SyncMode::kNormal, log_);
  if (!senderQueue_ || !writerQueue_ || !readerQueue_) return false;
  if (settings_.writerPageCap > 0 && !writerQueue_->CapPages(settings_.writerPageCap)) {
    log_.Error("cannot cap the queue: " + writerQueue_->LastError());
    return false;
  }
  RequeueInterrupted(*senderQueue_, log_);
  return true;
}

void Gateway::StartParts() {
  if (!settings_.transmitter) {
    sender_ = std::make_unique<Sender>(SenderSettingsOf(config_, metrics_), std::move(senderQueue_),
                                       log_);
  }
  writer_ =
      std::make_unique<QueueWriter>(std::move(writerQueue_), settings_.config.expiryMs, [this] {
        if (sender_) sender_->Nudge();
      });
  intake_ = std::make_unique<Intake>(*writer_, metrics_, config_);
  reader_ = std::make_unique<QueueReader>(std::move(readerQueue_), settings_.beforeEachRead);
  snpp_ = std::make_unique<SnppServer>(loop_, *intake_, *reader_, PolicyOf(config_),
                                       settings_.snppLimits, log_);
  http_ = std::make_unique<HttpServer>(
      loop_, *intake_, *reader_, metrics_, [this] { return Transmitter(); }, config_,
      HttpSettingsOf(settings_), log_);
  smtp_ =
      std::make_unique<SmtpServer>(loop_, *intake_, config_, metrics_, settings_.smtpLimits, log_);
  equipment_ = std::make_unique<EquipmentInputs>(
      loop_,
      EquipmentParts{*intake_, *writer_, *reader_, config_, metrics_, log_,
                     [this] { return Transmitter().portOpen; }},
      settings_.config);
}

bool Gateway::ListenAll() {
  if (!ListenOn(*snpp_, settings_.config.listen, log_) || !ListenLocal() ||
      !ListenOn(*http_, settings_.config.http, log_) ||
      !ListenOn(*smtp_, settings_.config.smtp, log_)) {
    return false;
  }
  std::string reason;
  if (equipment_->Start(reason)) return true;
  log_.Error(reason);
  return false;
}

// The local SNPP socket, when there is one. Left at its default, it is off (one line says why)
// where its folder is missing, as on a machine whose service manager did not make it; named in
// the file or on the command line, it must be had.
bool Gateway::ListenLocal() {
  const GatewayConfig& config = settings_.config;
  if (config.local.empty()) return true;
  LocalSocketError error;
  if (snpp_->ListenLocal(config.local, config.localGroup, error)) return true;
  if (error.noFolder && !config.localGiven) {
    log_.Notice("local SNPP socket off: " + error.reason);
    return true;
  }
  log_.Error(error.reason);
  return false;
}

TransmitterStatus Gateway::Transmitter() const {
  if (settings_.transmitter) return settings_.transmitter();
  return TransmitterStatus{sender_->PortOpen(), sender_->LastConfirmedMs()};
}

void Gateway::Stop() {
  boost::asio::post(loop_, [this] {
    if (stopped_ || !snpp_) return;
    stopped_ = true;
    snpp_->Stop();
    http_->Stop();
    smtp_->Stop();
    equipment_->Stop();
  });
}

void Gateway::Run() {
  loop_.run();
  Drain();
}

void Gateway::Drain() {
  // The answers of commits that finished while the writer drained were posted to the loop.
  writer_.reset();
  loop_.restart();
  loop_.run();
  reader_.reset();
  if (sender_) sender_->Stop();
}

std::vector<std::uint16_t> Gateway::SnppPorts() const {
  return snpp_ ? snpp_->Ports() : std::vector<std::uint16_t>{};
}

std::vector<std::uint16_t> Gateway::TapPorts() const {
  return equipment_ ? equipment_->TapPorts() : std::vector<std::uint16_t>{};
}

std::vector<std::uint16_t> Gateway::SmtpPorts() const {
  return smtp_ ? smtp_->Ports() : std::vector<std::uint16_t>{};
}

std::vector<std::uint16_t> Gateway::HttpPorts() const {
  return http_ ? http_->Ports() : std::vector<std::uint16_t>{};
}

}  // namespace kestrani
