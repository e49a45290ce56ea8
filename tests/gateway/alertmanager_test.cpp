// Alertmanager's webhook notifications (version 4, as Alertmanager 0.25 sends them) as pages:
// the receiver's pagers, the text of the template cut to four parts, and the key of a repeat.
#include "gateway/http/alertmanager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "gateway/http/alert_text.h"
#include "gateway/intake/page_plan.h"
#include "gateway/intake/page_text.h"
#include "tests/support/pattern.h"

using namespace kestrani;

namespace {

using Json = nlohmann::json;

// A notification as Alertmanager 0.25 posts it for two alerts of one group.
constexpr const char kFiring[] = R"({
  "receiver": "oncall",
  "status": "firing",
  "alerts": [
    {
      "status": "firing",
      "labels": {"alertname": "DiskFull", "instance": "db1", "severity": "page"},
      "annotations": {"summary": "db1 disk 95% full", "description": "/var at 95%"},
      "startsAt": "2024-02-29T12:30:00.123Z",
      "endsAt": "0001-01-01T00:00:00Z",
      "generatorURL": "http://prometheus:9090/graph?g0.expr=disk_used+%3E+0.9",
      "fingerprint": "5ef77f1f8a3ecfa4"
    },
    {
      "status": "firing",
      "labels": {"alertname": "DiskFull", "instance": "db2", "severity": "page"},
      "annotations": {"summary": "db2 disk 97% full"},
      "startsAt": "2024-02-29T12:31:00.456Z",
      "endsAt": "0001-01-01T00:00:00Z",
      "generatorURL": "http://prometheus:9090/graph?g0.expr=disk_used+%3E+0.9",
      "fingerprint": "0a1b2c3d4e5f6789"
    }
  ],
  "groupLabels": {"alertname": "DiskFull"},
  "commonLabels": {"alertname": "DiskFull", "severity": "page"},
  "commonAnnotations": {},
  "externalURL": "http://alertmanager:9093",
  "version": "4",
  "groupKey": "{}:{alertname=\"DiskFull\"}",
  "truncatedAlerts": 0
})";

Json Firing() {
  return Json::parse(kFiring);
}

Json Resolved() {
  Json body = Firing();
  body["status"] = "resolved";
  for (Json& alert : body["alerts"]) {
    alert["status"] = "resolved";
    alert["endsAt"] = "2024-02-29T12:45:00Z";
  }
  return body;
}

GatewayConfig Config(std::string alertTemplate = "") {
  GatewayConfig config;
  config.receivers.resize(2);
  config.receivers[0].name = "oncall";
  config.receivers[0].addresses = {1234567, 1234568};
  config.receivers[1].name = "dba";
  config.receivers[1].addresses = {42};
  config.alertTemplate = std::move(alertTemplate);
  config.pagers = {{"ward3-nurse", 1001, 0}};
  GroupEntry team;
  team.name = "team";
  team.members = {{"ward3-nurse", 0}, {"", 1002}};
  config.groups = {team};
  return config;
}

// A notification as the route takes it: read, then made into pages by the intake; its key.
struct Planned {
  int status = 200;
  std::string error;
  std::string field;
  std::vector<NewPage> pages;
  std::string key;
};

Planned PlanText(std::string_view body, const GatewayConfig& config = Config()) {
  const AlertPlan read = PlanAlertNotification(body, config);
  if (read.status != 200) return {read.status, read.error, read.field, {}, {}};
  PagePlan plan = PlanPages(read.request, config, 0);
  EXPECT_FALSE(plan.refusal);
  EXPECT_EQ(read.request.once ? read.request.once->windowMs : 0, config.duplicateWindowMs);
  return {200, "", "", std::move(plan.pages), read.request.once ? read.request.once->key : ""};
}

Planned Plan(const Json& body, const GatewayConfig& config = Config()) {
  return PlanText(body.dump(), config);
}

TEST(AlertmanagerTest, PagesEachPagerOfTheReceiverOnce) {
  const Planned plan = PlanText(kFiring);
  ASSERT_EQ(plan.status, 200) << plan.error;
  ASSERT_EQ(plan.pages.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(plan.pages[i].address, i == 0 ? 1234567 : 1234568);
    EXPECT_EQ(plan.pages[i].text, "[FIRING:2] DiskFull: db1 disk 95% full; db2 disk 97% full");
    EXPECT_EQ(PageSourceName(plan.pages[i].source), "alertmanager");
    EXPECT_EQ(plan.pages[i].dueMs, 0);
  }
  EXPECT_TRUE(WholePattern(plan.key, "alertmanager:[0-9a-f]{16}")) << plan.key;

  Json toDba = Firing();
  toDba["receiver"] = "dba";
  const Planned dba = Plan(toDba);
  ASSERT_EQ(dba.pages.size(), 1U);
  EXPECT_EQ(dba.pages[0].address, 42);

  const Planned resolved = Plan(Resolved());
  ASSERT_EQ(resolved.status, 200) << resolved.error;
  ASSERT_EQ(resolved.pages.size(), 2U);
  EXPECT_EQ(resolved.pages[0].text, "[RESOLVED:2] DiskFull: db1 disk 95% full; db2 disk 97% full");
}

TEST(AlertmanagerTest, KeysTheGroupTheStatusAndTheSetOfFingerprints) {
  const std::string key = Plan(Firing()).key;
  Json reordered = Firing();
  std::swap(reordered["alerts"][0], reordered["alerts"][1]);
  reordered["alerts"][0]["startsAt"] = "2024-02-29T16:31:00Z";  // a repeat, hours later
  EXPECT_EQ(Plan(reordered).key, key);
  EXPECT_EQ(Plan(Firing(), Config("{alertname}")).key, key);  // the template is not the alert

  Json otherGroup = Firing();
  otherGroup["groupKey"] = R"({}:{alertname="DiskFull", instance="db3"})";
  Json oneLess = Firing();
  oneLess["alerts"].erase(1);
  Json otherFingerprint = Firing();
  otherFingerprint["alerts"][1]["fingerprint"] = "0a1b2c3d4e5f6780";
  const std::set<std::string> keys = {key, Plan(Resolved()).key, Plan(otherGroup).key,
                                      Plan(oneLess).key, Plan(otherFingerprint).key};
  EXPECT_EQ(keys.size(), 5U);
}

TEST(AlertmanagerTest, NamesOnlyTheAlertsInTheNotificationsStatus) {
  // db2 resolved while db1 still fires: the page speaks of db1, and is no repeat of the page
  // that named both.
  Json body = Firing();
  body["alerts"][1]["status"] = "resolved";
  const Planned plan = Plan(body);
  ASSERT_EQ(plan.status, 200) << plan.error;
  EXPECT_EQ(plan.pages[0].text, "[FIRING:1] DiskFull: db1 disk 95% full");
  EXPECT_NE(plan.key, Plan(Firing()).key);
}

TEST(AlertmanagerTest, FallsBackToLabelsAndTheFirstAlertsName) {
  Json body = Firing();
  body["commonLabels"] = Json::object();  // no common alertname: the first alert's
  body["alerts"][0]["annotations"] = Json::object();
  body["alerts"][1]["annotations"] = {{"summary", ""}};
  body["alerts"][1]["labels"]["alertname"] = "DiskSlow";
  const Planned plan = Plan(body);
  ASSERT_EQ(plan.status, 200) << plan.error;
  EXPECT_EQ(plan.pages[0].text,
            "[FIRING:2] DiskFull: alertname=DiskFull instance=db1 severity=page; "
            "alertname=DiskSlow instance=db2 severity=page");
}

TEST(AlertmanagerTest, WritesTheTextInWindows1252) {
  Json body = Firing();
  body["alerts"].erase(1);
  body["alerts"][0]["annotations"]["summary"] = "Pl\u00e4tte voll \u2013 95\u00a0%\n\u4e2d";
  EXPECT_EQ(Plan(body).pages[0].text, "[FIRING:1] DiskFull: Pl\xe4tte voll \x96 95\xa0%??");
}

TEST(AlertTextTest, FillsThePlaceholdersOnce) {
  EXPECT_EQ(AlertText("", "firing", 2, "DiskFull", {"a", "b"}), "[FIRING:2] DiskFull: a; b");
  // A value that looks like a placeholder stays as it is; an unknown one, a lone brace too.
  EXPECT_EQ(AlertText("{alertname} is {status} ({count}) {alerts} {severity} {", "resolved", 1,
                      "X{count}", {"{alerts}"}),
            "X{count} is RESOLVED (1) {alerts} {severity} {");
  EXPECT_EQ(AlertText("{alerts}{alerts}", "firing", 2, "", {"a", "b"}), "a; ba; b");
  EXPECT_EQ(AlertText("static", "firing", 1, "X", {"a"}), "static");

  const Planned custom = Plan(Firing(), Config("{status} {alertname} x{count}"));
  EXPECT_EQ(custom.pages[0].text, "FIRING DiskFull x2");
  // A template that gives only blanks would page nothing to read: the default's text instead.
  EXPECT_EQ(Plan(Firing(), Config("  ")).pages[0].text, Plan(Firing()).pages[0].text);
}

TEST(AlertmanagerTest, CutsAVeryLongNotificationToFourParts) {
  Json body = Firing();
  Json alert = body["alerts"][0];
  body["alerts"] = Json::array();
  for (int i = 0; i < 200; ++i) {
    alert["fingerprint"] = "fp" + std::to_string(i);
    alert["annotations"]["summary"] = "db" + std::to_string(i) + " disk 95% full";
    body["alerts"].push_back(alert);
  }
  const Planned plan = Plan(body);
  ASSERT_EQ(plan.status, 200) << plan.error;
  ASSERT_EQ(plan.pages.size(), 8U);  // four parts for each of two pagers
  EXPECT_EQ(plan.pages[0].text.rfind("(1/4) [FIRING:200] DiskFull: db0 disk 95% full; db1", 0), 0U);
  EXPECT_EQ(plan.pages[3].text.rfind("(4/4) ", 0), 0U);
  EXPECT_EQ(plan.pages[3].text.substr(plan.pages[3].text.size() - 3), "...");
  for (const NewPage& page : plan.pages) EXPECT_LE(page.text.size(), kMessageRoom);
}

TEST(FitIntoPartsTest, LeavesWhatFitsAndCutsTheRestAtABlank) {
  const std::string fits(4 * (kMessageRoom - 6), 'x');  // four parts exactly
  EXPECT_EQ(FitIntoParts(fits), *SplitIntoPages(fits));
  EXPECT_EQ(FitIntoParts("short"), std::vector<std::string>{"short"});

  // Words of 9 bytes and a blank: cut after a whole word, the mark after it, four full parts.
  std::string words;
  for (int i = 0; i < 200; ++i) words += "word" + std::to_string(10000 + i) + " ";
  const std::vector<std::string> parts = FitIntoParts(words);
  ASSERT_EQ(parts.size(), 4U);
  std::string joined;
  for (const std::string& part : parts) {
    EXPECT_LE(part.size(), kMessageRoom);
    joined += part.substr(6) + " ";  // without "(k/n) "
  }
  joined.pop_back();
  ASSERT_TRUE(joined.size() > 3 && joined.substr(joined.size() - 3) == "...");
  const std::string kept = joined.substr(0, joined.size() - 3);
  EXPECT_EQ(words.compare(0, kept.size(), kept), 0) << kept;
  EXPECT_EQ(words[kept.size()], ' ');  // a whole word
  EXPECT_GT(kept.size(), 3U * 238);    // and no more room given away than the last part's

  // One word longer than four pages: cut where it must be.
  const std::vector<std::string> word = FitIntoParts(std::string(5000, 'y'));
  ASSERT_EQ(word.size(), 4U);
  EXPECT_EQ(word[3].substr(word[3].size() - 3), "...");
}

TEST(AlertmanagerTest, PagesTheReceiversToBesideItsAddresses) {
  GatewayConfig config = Config();
  config.receivers[1].to = {{"team", 0}, {"", 1001}, {"ward3-nurse", 0}, {"", 7777}};
  Json toDba = Firing();
  toDba["receiver"] = "dba";
  const AlertPlan read = PlanAlertNotification(toDba.dump(), config);
  ASSERT_EQ(read.status, 200) << read.error;
  EXPECT_TRUE(read.request.recipientsConfigured);
  const Planned plan = Plan(toDba, config);
  std::vector<std::pair<std::int32_t, std::string>> pages;
  for (const NewPage& page : plan.pages) pages.emplace_back(page.address, page.recipient);
  const std::vector<std::pair<std::int32_t, std::string>> expected = {
      {42, ""}, {1001, "team"}, {1002, "team"}, {7777, ""}};
  EXPECT_EQ(pages, expected);
}

// The severity labels of the two alerts (nullptr: none).
void SetSeverities(Json& body, const char* first, const char* second) {
  for (const auto& [i, value] : {std::pair{0, first}, std::pair{1, second}}) {
    Json& labels = body["alerts"][i]["labels"];
    if (value == nullptr) {
      labels.erase("severity");
    } else {
      labels["severity"] = value;
    }
  }
}

struct ClassCase {
  const char* what;
  void (*change)(Json& body, ReceiverEntry& receiver);
  Priority priority;
};

TEST(AlertmanagerTest, GivesThePageTheReceiversClassOrTheHighestOfItsAlerts) {
  const ClassCase cases[] = {
      {"values not listed", [](Json&, ReceiverEntry&) {}, Priority::kNormal},
      {"critical and warning",
       [](Json& b, ReceiverEntry&) { SetSeverities(b, "critical", "warning"); }, Priority::kHigh},
      {"info only", [](Json& b, ReceiverEntry&) { SetSeverities(b, "info", "info"); },
       Priority::kLow},
      {"info and no label", [](Json& b, ReceiverEntry&) { SetSeverities(b, "info", nullptr); },
       Priority::kNormal},
      {"warning and info", [](Json& b, ReceiverEntry&) { SetSeverities(b, "warning", "info"); },
       Priority::kNormal},
      {"a value of another case",
       [](Json& b, ReceiverEntry&) { SetSeverities(b, "Critical", "info"); }, Priority::kNormal},
      {"the receiver's own class",
       [](Json& b, ReceiverEntry& r) {
         SetSeverities(b, "critical", "critical");
         r.priority = Priority::kLow;
       },
       Priority::kLow},
      {"the receiver's label and values",
       [](Json& b, ReceiverEntry& r) {
         SetSeverities(b, "critical", "critical");
         b["alerts"][1]["labels"]["urgency"] = "now";
         r.priorityLabel = "urgency";
         r.priorityValues = {{"now", Priority::kAlarm}};
       },
       Priority::kAlarm},
      {"a resolved alert of a firing notification does not count",
       [](Json& b, ReceiverEntry&) {
         SetSeverities(b, "info", "critical");
         b["alerts"][1]["status"] = "resolved";
       },
       Priority::kLow},
  };
  for (const ClassCase& c : cases) {
    Json body = Firing();
    GatewayConfig config = Config();
    c.change(body, config.receivers[0]);
    const AlertPlan read = PlanAlertNotification(body.dump(), config);
    ASSERT_EQ(read.status, 200) << c.what << ": " << read.error;
    EXPECT_EQ(read.request.priority, c.priority) << c.what;
  }
}

TEST(AlertmanagerTest, NamesTheRecipientTheIntakeCannotPage) {
  const std::pair<Refusal, const char*> cases[] = {
      {{IntakeRefusal::kUnknownRecipient, "gone\n"},
       "the receiver names an unknown recipient gone?"},
      {{IntakeRefusal::kNoOneOnDuty, "nights"}, "no one is on duty for nights"},
      {{IntakeRefusal::kBadRecipient, ""}, "the receiver's pagers cannot be paged"},
  };
  for (const auto& [refusal, error] : cases) {
    const FieldRefusal answer = AlertRefusal(refusal);
    EXPECT_EQ(answer.error, error);
    EXPECT_EQ(answer.field, "receiver");
  }
}

struct BadCase {
  const char* what;
  void (*change)(Json& body);
  std::string field;
};

TEST(AlertmanagerTest, RefusesBadNotificationsNamingTheField) {
  const BadCase cases[] = {
      {"unknown receiver", [](Json& b) { b["receiver"] = "nobody"; }, "receiver"},
      {"receiver of another case", [](Json& b) { b["receiver"] = "OnCall"; }, "receiver"},
      {"receiver a number", [](Json& b) { b["receiver"] = 5; }, "receiver"},
      {"receiver missing", [](Json& b) { b.erase("receiver"); }, "receiver"},
      {"version 3", [](Json& b) { b["version"] = "3"; }, "version"},
      {"version a number", [](Json& b) { b["version"] = 4; }, "version"},
      {"version missing", [](Json& b) { b.erase("version"); }, "version"},
      {"groupKey missing", [](Json& b) { b.erase("groupKey"); }, "groupKey"},
      {"groupKey an object", [](Json& b) { b["groupKey"] = Json::object(); }, "groupKey"},
      {"status pending", [](Json& b) { b["status"] = "pending"; }, "status"},
      {"status missing", [](Json& b) { b.erase("status"); }, "status"},
      {"commonLabels a list", [](Json& b) { b["commonLabels"] = Json::array(); }, "commonLabels"},
      {"commonLabels a number in", [](Json& b) { b["commonLabels"]["x"] = 1; }, "commonLabels"},
      {"commonLabels missing", [](Json& b) { b.erase("commonLabels"); }, "commonLabels"},
      {"alerts missing", [](Json& b) { b.erase("alerts"); }, "alerts"},
      {"alerts empty", [](Json& b) { b["alerts"] = Json::array(); }, "alerts"},
      {"alerts an object", [](Json& b) { b["alerts"] = Json::object(); }, "alerts"},
      {"an alert a string", [](Json& b) { b["alerts"][1] = "x"; }, "alerts[1]"},
      {"alert status", [](Json& b) { b["alerts"][1]["status"] = "ok"; }, "alerts[1].status"},
      {"alert status missing", [](Json& b) { b["alerts"][0].erase("status"); }, "alerts[0].status"},
      {"labels missing", [](Json& b) { b["alerts"][0].erase("labels"); }, "alerts[0].labels"},
      {"a label a number", [](Json& b) { b["alerts"][1]["labels"]["n"] = 1; }, "alerts[1].labels"},
      {"annotations a string", [](Json& b) { b["alerts"][0]["annotations"] = "x"; },
       "alerts[0].annotations"},
      {"summary a number", [](Json& b) { b["alerts"][1]["annotations"]["summary"] = 1; },
       "alerts[1].annotations"},
      {"fingerprint missing", [](Json& b) { b["alerts"][1].erase("fingerprint"); },
       "alerts[1].fingerprint"},
      {"fingerprint empty", [](Json& b) { b["alerts"][0]["fingerprint"] = ""; },
       "alerts[0].fingerprint"},
      {"fingerprint a number", [](Json& b) { b["alerts"][0]["fingerprint"] = 5; },
       "alerts[0].fingerprint"},
  };
  for (const BadCase& c : cases) {
    Json body = Firing();
    c.change(body);
    const Planned plan = Plan(body);
    EXPECT_EQ(plan.status, 400) << c.what;
    EXPECT_EQ(plan.field, c.field) << c.what;
    EXPECT_FALSE(plan.error.empty()) << c.what;
    EXPECT_TRUE(plan.pages.empty()) << c.what;
  }
  for (const char* body : {"", "{", "[]", R"("x")", R"({"version": "4",})"}) {
    const Planned plan = PlanText(body);
    EXPECT_EQ(plan.status, 400) << body;
    EXPECT_EQ(plan.field, "") << body;
  }
}

}  // namespace
