// The JSON of the page endpoints: what a POST /v1/pages asks for or why it is refused, and what
// the answers say.
#include "gateway/http/http_api.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gateway/intake/page_plan.h"
#include "gateway/intake/page_text.h"

using namespace kestrani;

namespace {

using Json = nlohmann::json;

constexpr UnixMs kLeapDayNoon = 1709210096000;  // 2024-02-29T12:34:56Z

struct Expected {
  std::int32_t address;
  std::string text;
};

struct GoodCase {
  std::string body;
  std::vector<Expected> pages;
  UnixMs dueMs;
};

// A POST /v1/pages body as the route takes it: read, then made into pages by the intake; a
// refusal of either as the 400 the route answers.
struct Posted {
  int status = 202;
  std::string error;
  std::string field;
  std::vector<NewPage> pages;
};

// Two pagers by name, a group of both, and a group on duty at night only (UTC).
GatewayConfig Roster() {
  GatewayConfig config;
  config.timezone = "UTC";
  config.pagers = {{"ward3-nurse", 1001, 0}, {"duty-doctor", 1002, 0}};
  GroupEntry oncall;
  oncall.name = "oncall";
  oncall.members = {{"ward3-nurse", 0}, {"duty-doctor", 0}};
  GroupEntry nights;
  nights.name = "nights";
  ShiftEntry night;
  night.days = 0x7F;
  night.fromMinute = 20 * 60;
  night.toMinute = 6 * 60;
  night.members = {{"duty-doctor", 0}};
  nights.shifts = {night};
  config.groups = {oncall, nights};
  return config;
}

Posted Post(std::string_view body) {
  static const GatewayConfig roster = Roster();
  const PostedPages read = ReadPageRequest(body);
  if (read.status != 202) return {read.status, read.error, read.field, {}};
  PagePlan plan = PlanPages(read.request, roster, kLeapDayNoon);
  if (!plan.refusal) return {202, "", "", std::move(plan.pages)};
  FieldRefusal refusal = PagesRefusal(RefusalOf(plan));
  return {400, std::move(refusal.error), std::move(refusal.field), {}};
}

std::string Repeated(const std::string& word, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += word;
  return out;
}

TEST(ReadPageRequestTest, TurnsGoodRequestsIntoPages) {
  const GoodCase cases[] = {
      {R"({"address": 1234567, "message": "Disk full on db1"})",
       {{1234567, "Disk full on db1"}},
       0},
      {R"({"message": "x", "address": 8})", {{8, "x"}}, 0},  // the lowest address
      {R"({"address": 2097151, "message": "x"})", {{2097151, "x"}}, 0},
      {R"({"address": 9, "message": "Gr\u00fc\u00dfe \u20ac"})",
       {{9,
         "Gr\xfc\xdf"
         "e \x80"}},
       0},
      {R"({"address": 9, "message": "a\tb"})", {{9, "a b"}}, 0},  // as SNPP takes it
      {R"({"addresses": [1234567, 8, 1234567], "message": "x"})", {{1234567, "x"}, {8, "x"}}, 0},
      {R"({"address": 9, "message": "x", "hold_until": "2024-02-29T12:34:56Z"})",
       {{9, "x"}},
       kLeapDayNoon},
      {R"({"address": 9, "message": "x", "hold_until": "2024-02-29T13:34:56.5+01:00"})",
       {{9, "x"}},
       kLeapDayNoon + 500},
      {R"({"address": 9, "message": "x", "hold_until": null})", {{9, "x"}}, 0},
  };
  for (const GoodCase& c : cases) {
    const Posted request = Post(c.body);
    ASSERT_EQ(request.status, 202) << c.body << ": " << request.error;
    ASSERT_EQ(request.pages.size(), c.pages.size()) << c.body;
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(request.pages[i].address, c.pages[i].address) << c.body;
      EXPECT_EQ(request.pages[i].text, c.pages[i].text) << c.body;
      EXPECT_EQ(request.pages[i].dueMs, c.dueMs) << c.body;
      EXPECT_EQ(PageSourceName(request.pages[i].source), "http") << c.body;
    }
  }
}

TEST(ReadPageRequestTest, GivesEachAddressEveryPartInOrder) {
  const std::string message = Repeated("word ", 100);  // 500 bytes: three parts
  const auto parts = SplitIntoPages(message);
  ASSERT_TRUE(parts && parts->size() == 3);
  const Json body = {{"addresses", {111, 222}}, {"message", message}};
  const Posted request = Post(body.dump());
  ASSERT_EQ(request.status, 202) << request.error;
  ASSERT_EQ(request.pages.size(), 6U);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(request.pages[i].address, i < 3 ? 111 : 222);
    EXPECT_EQ(request.pages[i].text, (*parts)[i % 3]);
  }
}

TEST(ReadPageRequestTest, TakesFourPartsAndRefusesFive) {
  // A word without blanks is cut where each page ends: 4 x 238 bytes are four parts exactly.
  const std::string four(4 * (kMessageRoom - 6), 'x');
  EXPECT_EQ(Post(Json{{"address", 9}, {"message", four}}.dump()).pages.size(), 4U);
  const Posted five = Post(Json{{"address", 9}, {"message", four + "x"}}.dump());
  EXPECT_EQ(five.status, 400);
  EXPECT_EQ(five.field, "message");
  EXPECT_TRUE(five.pages.empty());
}

struct ToCase {
  std::string body;
  std::vector<std::pair<std::int32_t, std::string>> pages;  // address and recipient
  Priority priority;
};

TEST(ReadPageRequestTest, TakesNamesAndAddressesInToAndTheClass) {
  const ToCase cases[] = {
      {R"({"to": ["ward3-nurse"], "message": "x"})", {{1001, "ward3-nurse"}}, Priority::kNormal},
      {R"({"to": ["oncall", 1234567, "ward3-nurse"], "message": "x"})",
       {{1001, "oncall"}, {1002, "oncall"}, {1234567, ""}},
       Priority::kNormal},
      {R"({"to": [1234567], "message": "x", "priority": "alarm"})",
       {{1234567, ""}},
       Priority::kAlarm},
      {R"({"address": 9, "message": "x", "priority": "high"})", {{9, ""}}, Priority::kHigh},
      {R"({"addresses": [9], "message": "x", "priority": "low"})", {{9, ""}}, Priority::kLow},
      {R"({"address": 9, "message": "x", "priority": "normal"})", {{9, ""}}, Priority::kNormal},
      {R"({"address": 9, "message": "x", "priority": null})", {{9, ""}}, Priority::kNormal},
  };
  for (const ToCase& c : cases) {
    const Posted request = Post(c.body);
    ASSERT_EQ(request.status, 202) << c.body << ": " << request.error;
    std::vector<std::pair<std::int32_t, std::string>> pages;
    for (const NewPage& page : request.pages) {
      pages.emplace_back(page.address, page.recipient);
      EXPECT_EQ(page.priority, c.priority) << c.body;
    }
    EXPECT_EQ(pages, c.pages) << c.body;
  }
}

TEST(ReadPageRequestTest, NamesTheRecipientTheIntakeCannotPage) {
  const std::pair<std::string, const char*> cases[] = {
      {R"({"to": [9, "nobody"], "message": "x"})", "unknown recipient nobody"},
      {Json{{"to",
             {"no\x01"
              "b\xc3\xb6"
              "dy"}},
            {"message", "x"}}
           .dump(),
       "unknown recipient no?b??dy"},
      {R"({"to": ["nights"], "message": "x"})", "no one is on duty for nights"},
  };
  for (const auto& [body, error] : cases) {
    const Posted request = Post(body);
    EXPECT_EQ(request.status, 400) << body;
    EXPECT_EQ(request.error, error) << body;
    EXPECT_EQ(request.field, "to") << body;
  }
}

struct BadCase {
  std::string body;
  std::string field;
};

TEST(ReadPageRequestTest, RefusesBadRequestsNamingTheField) {
  const std::string tooMany = Json{{"addresses", std::vector<int>(33, 9)}, {"message", "x"}}.dump();
  const std::string tooManyTo = Json{{"to", std::vector<int>(33, 9)}, {"message", "x"}}.dump();
  const BadCase cases[] = {
      {"", ""},
      {"{", ""},
      {"not json", ""},
      {R"({"address": 9, "message": "x"} {})", ""},  // something after the object
      {R"({"address": 9, "message": "x",})", ""},    // a trailing comma
      {"[9, \"x\"]", ""},
      {"\"x\"", ""},
      {"null", ""},
      {"{\"address\": 9, \"message\": \"\xff\"}", ""},  // JSON is UTF-8
      {R"({"message": "x"})", "address"},
      {R"({"address": 9, "addresses": [10], "message": "x"})", "address"},
      {R"({"address": "1234567", "message": "x"})", "address"},
      {R"({"address": 1234567.0, "message": "x"})", "address"},
      {R"({"address": 7, "message": "x"})", "address"},
      {R"({"address": 2097152, "message": "x"})", "address"},
      {R"({"address": -1, "message": "x"})", "address"},
      {R"({"address": 18446744073709551615, "message": "x"})", "address"},
      {R"({"address": 1e30, "message": "x"})", "address"},
      {R"({"address": true, "message": "x"})", "address"},
      {R"({"address": null, "message": "x"})", "address"},
      {R"({"address": [9], "message": "x"})", "address"},
      {R"({"addresses": [], "message": "x"})", "addresses"},
      {R"({"addresses": 9, "message": "x"})", "addresses"},
      {R"({"addresses": [9, "10"], "message": "x"})", "addresses"},
      {R"({"addresses": [9, 7], "message": "x"})", "addresses"},
      {tooMany, "addresses"},
      {R"({"to": ["oncall"], "address": 9, "message": "x"})", "address"},
      {R"({"to": [9], "addresses": [9], "message": "x"})", "address"},
      {R"({"to": [], "message": "x"})", "to"},
      {R"({"to": "oncall", "message": "x"})", "to"},
      {R"({"to": null, "message": "x"})", "to"},
      {R"({"to": [""], "message": "x"})", "to"},
      {R"({"to": ["oncall", 7], "message": "x"})", "to"},
      {R"({"to": [true], "message": "x"})", "to"},
      {R"({"to": [["oncall"]], "message": "x"})", "to"},
      {R"({"to": [1234567.0], "message": "x"})", "to"},
      {tooManyTo, "to"},
      {R"({"address": 9, "message": "x", "priority": "urgent"})", "priority"},
      {R"({"address": 9, "message": "x", "priority": "ALARM"})", "priority"},
      {R"({"address": 9, "message": "x", "priority": ""})", "priority"},
      {R"({"address": 9, "message": "x", "priority": 0})", "priority"},
      {R"({"address": 9, "message": "x", "priority": ["alarm"]})", "priority"},
      {Json{{"address", 9}, {"message", Repeated("word ", 400)}, {"priority", "x"}}.dump(),
       "message"},
      {R"({"address": 9})", "message"},
      {R"({"address": 9, "message": ""})", "message"},
      {R"({"address": 9, "message": 42})", "message"},
      {R"({"address": 9, "message": null})", "message"},
      {R"({"address": 9, "message": ["x"]})", "message"},
      {Json{{"address", 9}, {"message", Repeated("word ", 400)}}.dump(), "message"},
      {Json{{"address", 9}, {"message", Repeated("word ", 400)}, {"hold_until", "x"}}.dump(),
       "message"},  // the fields in the order they are read
      {R"({"address": 7, "message": "", "hold_until": "x"})", "address"},
      {R"({"address": 9, "message": "x", "hold_until": "2024-02-29T12:34:56"})", "hold_until"},
      {R"({"address": 9, "message": "x", "hold_until": "2024-02-30T12:00:00Z"})", "hold_until"},
      {R"({"address": 9, "message": "x", "hold_until": "tomorrow"})", "hold_until"},
      {R"({"address": 9, "message": "x", "hold_until": ""})", "hold_until"},
      {R"({"address": 9, "message": "x", "hold_until": 1709210096})", "hold_until"},
      {R"({"address": 9, "message": "x", "hold_untill": "2024-02-29T12:34:56Z"})", "hold_untill"},
  };
  for (const BadCase& c : cases) {
    const Posted request = Post(c.body);
    EXPECT_EQ(request.status, 400) << c.body;
    EXPECT_EQ(request.field, c.field) << c.body;
    EXPECT_FALSE(request.error.empty()) << c.body;
    EXPECT_TRUE(request.pages.empty()) << c.body;
  }
}

TEST(HttpAnswerJsonTest, WritesErrorsAndIds) {
  const Json error = Json::parse(ErrorJson("bad \"x\"\n\x01", "message"));
  EXPECT_EQ(error, (Json{{"error", "bad \"x\"\n\x01"}, {"field", "message"}}));
  // A field taken from the client (an unknown name) goes out as JSON too, whatever it holds.
  EXPECT_EQ(Json::parse(ErrorJson("unknown field", "a\"}{")).at("field"), "a\"}{");
  EXPECT_EQ(IdsJson({3, 4, 5}), R"({"ids":[3,4,5]})");
  EXPECT_EQ(IdsJson({}), R"({"ids":[]})");
}

TEST(HttpAnswerJsonTest, DescribesAPageAndItsAttemptsWithoutItsText) {
  StoredPage page;
  page.id = 17;
  page.address = 1234567;
  page.text = "the door code is 4711";
  page.source = PageSource::kHttp;
  page.state = PageState::kUnconfirmed;
  page.acceptedMs = kLeapDayNoon;
  page.dueMs = kLeapDayNoon + 60000;
  page.expiresMs = kLeapDayNoon + 3600000;
  page.attempts = 2;
  const std::vector<Attempt> attempts = {
      {kLeapDayNoon + 1000, AttemptOutcome::kRefused, "\x19NO\r"},
      {kLeapDayNoon + 2000, AttemptOutcome::kUnconfirmed, ""},
  };
  const std::string text = PageJson(page, attempts);
  const Json expected = {
      {"id", 17},
      {"address", 1234567},
      {"state", "unconfirmed"},
      {"source", "http"},
      {"accepted", "2024-02-29T12:34:56Z"},
      {"due", "2024-02-29T12:35:56Z"},
      {"expires", "2024-02-29T13:34:56Z"},
      {"priority", "normal"},
      {"recipient", nullptr},
      {"sent_with", nullptr},
      {"attempt_count", 2},
      {"attempts",
       {{{"at", "2024-02-29T12:34:57Z"}, {"outcome", "refused"}, {"answer", "194e4f0d"}},
        {{"at", "2024-02-29T12:34:58Z"}, {"outcome", "unconfirmed"}, {"answer", ""}}}}};
  EXPECT_EQ(Json::parse(text), expected);
  EXPECT_EQ(text.find("4711"), std::string::npos);

  // A page asked for by name, of another class, that went on air in another page's frame.
  page.priority = Priority::kAlarm;
  page.recipient = "ward3";
  page.sentWith = 12;
  const Json named = Json::parse(PageJson(page, {}));
  EXPECT_EQ(named.at("priority"), "alarm");
  EXPECT_EQ(named.at("recipient"), "ward3");
  EXPECT_EQ(named.at("sent_with"), 12);
  EXPECT_FALSE(named.contains("input"));

  // A page from an equipment input, cancelled by its reset: its input and call, the call's bytes
  // as Windows-1252; what is empty is left out.
  page.source = PageSource::kEspa;
  page.state = PageState::kCancelled;
  page.input = "fire-panel";
  page.reference = "Zone 3\xe9";
  const Json call = Json::parse(PageJson(page, {}));
  EXPECT_EQ(call.at("state"), "cancelled");
  EXPECT_EQ(call.at("source"), "espa");
  EXPECT_EQ(call.at("input"), "fire-panel");
  EXPECT_EQ(call.at("reference"), "Zone 3\u00e9");
  EXPECT_FALSE(call.contains("details"));
  page.details = "beep 3, transmissions 2";
  EXPECT_EQ(Json::parse(PageJson(page, {})).at("details"), "beep 3, transmissions 2");
}

}  // namespace
