#include "gateway/http/alertmanager.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "gateway/common/printable_text.h"
#include "gateway/http/alert_text.h"

namespace kestrani {

namespace {

using Json = nlohmann::json;

// One alert of the notification, as its page needs it.
struct AlertEntry {
  std::string status;
  std::string fingerprint;
  std::string alertname;  // its label, or empty
  std::string text;       // its summary, or its labels as k=v
  std::string level;      // its label of the receiver's priority_label, or empty
};

AlertPlan Refused(const std::string& error, const std::string& field) {
  return BadRequest<AlertPlan>({error, field});
}

// The string member name of object; nothing when it is missing or no string.
const std::string* StringMember(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

bool IsStatus(const std::string* status) {
  return status != nullptr && (*status == "firing" || *status == "resolved");
}

bool IsStringMap(const Json& object) {
  return object.is_object() && std::all_of(object.begin(), object.end(),
                                           [](const Json& value) { return value.is_string(); });
}

// The labels as "k=v" joined by blanks, by name (nlohmann keeps an object sorted).
std::string LabelsText(const Json& labels) {
  std::string out;
  for (const auto& item : labels.items()) {
    if (!out.empty()) out += ' ';
    out += item.key() + "=" + item.value().get_ref<const std::string&>();
  }
  return out;
}

// Alert number index, with its label priorityLabel; an error naming its field, or nothing when it
// is sound.
std::optional<AlertPlan> ReadAlert(const Json& alert, std::size_t index,
                                   const std::string& priorityLabel, AlertEntry& entry) {
  const std::string field = "alerts[" + std::to_string(index) + "]";
  if (!alert.is_object()) return Refused("an alert must be an object", field);
  const std::string* status = StringMember(alert, "status");
  if (!IsStatus(status)) return Refused("status must be firing or resolved", field + ".status");
  const auto labels = alert.find("labels");
  if (labels == alert.end() || !IsStringMap(*labels)) {
    return Refused("labels must be an object of strings", field + ".labels");
  }
  const auto annotations = alert.find("annotations");
  if (annotations == alert.end() || !annotations->is_object() ||
      (annotations->contains("summary") && !(*annotations)["summary"].is_string())) {
    return Refused("annotations must be an object, its summary a string", field + ".annotations");
  }
  const std::string* fingerprint = StringMember(alert, "fingerprint");
  if (fingerprint == nullptr || fingerprint->empty()) {
    return Refused("fingerprint must be a non-empty string", field + ".fingerprint");
  }
  const std::string* summary = StringMember(*annotations, "summary");
  const std::string* alertname = StringMember(*labels, "alertname");
  const std::string* level = StringMember(*labels, priorityLabel.c_str());
  entry = {*status, *fingerprint, alertname ? *alertname : "",
           summary && !summary->empty() ? *summary : LabelsText(*labels), level ? *level : ""};
  return std::nullopt;
}

std::optional<AlertPlan> ReadAlerts(const Json& body, const ReceiverEntry& receiver,
                                    std::vector<AlertEntry>& entries) {
  const auto alerts = body.find("alerts");
  if (alerts == body.end() || !alerts->is_array() || alerts->empty()) {
    return Refused("alerts must be a non-empty list", "alerts");
  }
  entries.resize(alerts->size());
  for (std::size_t i = 0; i < alerts->size(); ++i) {
    if (auto refused = ReadAlert((*alerts)[i], i, receiver.priorityLabel, entries[i])) {
      return refused;
    }
  }
  return std::nullopt;
}

// The head of the notification: version, group key, status, receiver and common labels.
std::optional<AlertPlan> ReadHead(const Json& body, const GatewayConfig& config,
                                  const ReceiverEntry*& receiver) {
  const std::string* version = StringMember(body, "version");
  if (version == nullptr || *version != "4") return Refused("version must be \"4\"", "version");
  if (StringMember(body, "groupKey") == nullptr) {
    return Refused("groupKey must be a string", "groupKey");
  }
  if (!IsStatus(StringMember(body, "status"))) {
    return Refused("status must be firing or resolved", "status");
  }
  const std::string* name = StringMember(body, "receiver");
  if (name == nullptr) return Refused("receiver must be a string", "receiver");
  const auto found = std::find_if(config.receivers.begin(), config.receivers.end(),
                                  [name](const ReceiverEntry& r) { return r.name == *name; });
  if (found == config.receivers.end()) return Refused("unknown receiver", "receiver");
  receiver = &*found;
  const auto common = body.find("commonLabels");
  if (common == body.end() || !IsStringMap(*common)) {
    return Refused("commonLabels must be an object of strings", "commonLabels");
  }
  return std::nullopt;
}

// The alerts the page speaks of: those in the notification's status (a firing notification
// also lists the alerts of its group that were resolved since), or all when none is.
std::vector<AlertEntry> AlertsInStatus(std::vector<AlertEntry> entries, const std::string& status) {
  std::vector<AlertEntry> chosen;
  for (AlertEntry& entry : entries) {
    if (entry.status == status) chosen.push_back(std::move(entry));
  }
  return chosen.empty() ? entries : chosen;
}

// The class of an alert's label by the receiver's values; normal for a value not listed.
Priority ClassOfLevel(const ReceiverEntry& receiver, const std::string& level) {
  for (const auto& [value, priority] : receiver.priorityValues) {
    if (!level.empty() && value == level) return priority;
  }
  return Priority::kNormal;
}

// The class of the page: the receiver's own, else the highest of the alerts it names.
Priority ClassOfPage(const ReceiverEntry& receiver, const std::vector<AlertEntry>& alerts) {
  if (receiver.priority) return *receiver.priority;
  Priority highest = Priority::kLow;
  for (const AlertEntry& alert : alerts) {
    highest = std::min(highest, ClassOfLevel(receiver, alert.level));
  }
  return alerts.empty() ? Priority::kNormal : highest;
}

// The receiver's recipients: its addresses, then its to (names are the intake's to resolve).
std::vector<Recipient> RecipientsOf(const ReceiverEntry& receiver) {
  std::vector<Recipient> recipients;
  recipients.reserve(receiver.addresses.size() + receiver.to.size());
  for (const std::int32_t address : receiver.addresses) recipients.push_back({address, {}});
  for (const MemberEntry& member : receiver.to) recipients.push_back({member.address, member.name});
  return recipients;
}

// FNV-1a, 64 bits: a stable digest (not a secret one) of the notification's identity.
void Digest(std::uint64_t& hash, std::string_view bytes) {
  const std::string framed = std::to_string(bytes.size()) + ":" + std::string(bytes);
  for (const char c : framed) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
}

std::string NotificationKey(const std::string& groupKey, const std::string& status,
                            const std::vector<AlertEntry>& alerts) {
  std::vector<std::string> fingerprints;
  fingerprints.reserve(alerts.size());
  for (const AlertEntry& alert : alerts) fingerprints.push_back(alert.fingerprint);
  std::sort(fingerprints.begin(), fingerprints.end());
  fingerprints.erase(std::unique(fingerprints.begin(), fingerprints.end()), fingerprints.end());
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  Digest(hash, groupKey);
  Digest(hash, status);
  for (const std::string& fingerprint : fingerprints) Digest(hash, fingerprint);
  constexpr char kHex[] = "0123456789abcdef";
  std::string key = "alertmanager:";
  for (int shift = 60; shift >= 0; shift -= 4) key += kHex[(hash >> shift) & 0xF];
  return key;
}

// Only blanks and tabs: a text that would page nothing to read.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}

// The page text as the template makes it; the default template's when the config's gives only
// blanks. The intake converts it and fits it to the parts.
std::string NotificationText(const Json& body, const std::string& status,
                             const std::vector<AlertEntry>& alerts, const GatewayConfig& config) {
  const std::string* common = StringMember(body["commonLabels"], "alertname");
  const std::string alertname = common ? *common : alerts.front().alertname;
  std::vector<std::string> texts;
  texts.reserve(alerts.size());
  for (const AlertEntry& alert : alerts) texts.push_back(alert.text);
  std::string text = AlertText(config.alertTemplate, status, alerts.size(), alertname, texts);
  if (IsBlank(text)) text = AlertText("", status, alerts.size(), alertname, texts);
  return text;
}

}  // namespace

AlertPlan PlanAlertNotification(std::string_view body, const GatewayConfig& config) {
  const Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return Refused("the body is not valid JSON", "");
  if (!json.is_object()) return Refused("the body must be a JSON object", "");
  const ReceiverEntry* receiver = nullptr;
  if (auto refused = ReadHead(json, config, receiver)) return std::move(*refused);
  std::vector<AlertEntry> entries;
  if (auto refused = ReadAlerts(json, *receiver, entries)) return std::move(*refused);
  const auto& status = json["status"].get_ref<const std::string&>();
  const std::vector<AlertEntry> alerts = AlertsInStatus(std::move(entries), status);
  AlertPlan plan;
  PageRequest& request = plan.request;
  request.recipients = RecipientsOf(*receiver);
  request.recipientsConfigured = true;
  request.priority = ClassOfPage(*receiver, alerts);
  request.text = {NotificationText(json, status, alerts, config), TextFit::kCutToFit};
  request.source = PageSource::kAlertmanager;
  request.once =
      OnceKey{NotificationKey(json["groupKey"].get_ref<const std::string&>(), status, alerts),
              config.duplicateWindowMs};
  return plan;
}

FieldRefusal AlertRefusal(const Refusal& refusal) {
  // The receiver's pagers were checked with the config, and the text is cut to fit; a reload may
  // have taken a name away, and a group's shifts may leave the moment uncovered.
  switch (refusal.why) {
    case IntakeRefusal::kUnknownRecipient:
      return {"the receiver names an unknown recipient " + PrintableAscii(refusal.recipient),
              "receiver"};
    case IntakeRefusal::kNoOneOnDuty:
      return {"no one is on duty for " + PrintableAscii(refusal.recipient), "receiver"};
    default:
      break;
  }
  return {"the receiver's pagers cannot be paged", "receiver"};
}

}  // namespace kestrani
