#include "gateway/snpp/snpp_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gateway/intake/page_plan.h"
#include "gateway/intake/page_text.h"
#include "gateway/recipients/roster.h"
#include "gateway/snpp/two_way.h"

using namespace kestrani;

namespace {

constexpr UnixMs kNow = 1700000000000;

// A pager by name, and a group of it and one more address.
GatewayConfig Roster() {
  GatewayConfig config;
  config.pagers = {{"ward3-nurse", 1001, 0}};
  GroupEntry ward3;
  ward3.name = "ward3";
  ward3.members = {{"ward3-nurse", 0}, {"", 1002}};
  config.groups = {ward3};
  return config;
}

const GatewayConfig kRoster = Roster();

SnppPolicy Policy(bool users) {
  SnppPolicy policy;
  policy.knowsRecipient = [](std::string_view name) { return IsKnownRecipient(kRoster, name); };
  if (users) {
    policy.checkLogin = [](std::string_view user, std::string_view password) {
      return user == "alice" && password == "secret";
    };
  }
  policy.mostDataBytes = 32;
  policy.mostPagers = 3;
  return policy;
}

// The code of the reply's last line, "!" when the session ends, "" for no reply; for a SEND that
// stores, "S<pages>:" and the code of the reply after the store (which storeFails fails); for a
// status question, "L" and the page id it asks the connection to read.
struct Step {
  std::string line;
  std::string expect;
  bool storeFails = false;
};

struct Script {
  const char* name;
  bool users;
  std::vector<Step> steps;
  SnppClient client = SnppClient::kNetwork;
};

std::string LastCode(const std::string& reply) {
  if (reply.size() < 5) return reply;
  const std::size_t start = reply.rfind("\r\n", reply.size() - 3);
  return reply.substr(start == std::string::npos ? 0 : start + 2, 3);
}

// A SEND's request goes through the intake's plan, as the connection submits it.
std::string Outcome(SnppSession& session, const Step& step) {
  SnppStep got = session.OnLine(step.line, kNow);
  if (got.lookup) return got.reply + "L" + std::to_string(got.lookup->id);
  if (!got.submit) return LastCode(got.reply) + (got.close ? "!" : "");
  EXPECT_TRUE(got.reply.empty());
  const PagePlan plan = PlanPages(*got.submit, kRoster, kNow);
  if (plan.refusal) return LastCode(SnppSession::OnRefused(*plan.refusal));
  std::vector<std::int64_t> ids(plan.pages.size(), 1);
  const std::string stored =
      session.OnStored(step.storeFails ? std::nullopt : std::optional(std::move(ids)));
  return "S" + std::to_string(plan.pages.size()) + ":" + LastCode(stored);
}

const std::string kLongMessage = "MESS " + std::string(4 * 238 + 1, 'x');

const Script kScripts[] = {
    {"OnePage",
     false,
     {{"PAGE 1234", "250"}, {"MESS hi", "250"}, {"SEND", "S1:250"}, {"QUIT", "221!"}}},
    {"NamesByFourLettersInAnyCase",
     false,
     {{"pager 1234", "250"},
      {"MESSAGE hi there", "250"},
      {"Send", "S1:250"},
      {"quitting", "221!"}}},
    {"SeveralPagersOnePageEach",
     false,
     {{"PAGE 8", "250"},
      {"PAGE 2097151", "250"},
      {"PAGE 0000008", "250"},
      {"MESS x", "250"},
      {"SEND", "S2:250"}}},
    {"BadPagersAnd550",
     false,
     {{"PAGE 7", "550"},
      {"PAGE 2097152", "550"},
      {"PAGE 12a4", "550"},
      {"PAGE", "550"},
      {"PAGE -8", "550"},
      {"PAGE +8", "550"},
      {"PAGE 99999999999", "550"},
      {"PAGE 1234 pin", "250"},
      {"MESS x", "250"},
      {"SEND", "S1:250"}}},
    {"PagersByName",
     false,
     {{"PAGE ward3", "250"},
      {"PAGE nobody", "550"},
      {"PAGE ward3-nurse", "250"},
      {"page WARD3", "250"},
      {"PAGE 1001", "250"},
      {"PAGE 12a4", "550"},
      {"PAGE ward3\x01", "550"},
      {"MESS x", "250"},
      {"SEND", "S2:250"}}},
    {"NamesCountAsOneEntryEach",
     false,
     {{"PAGE 11", "250"},
      {"PAGE ward3", "250"},
      {"PAGE 12", "250"},
      {"PAGE ward3-nurse", "552"},
      {"PAGE Ward3", "250"},
      {"MESS x", "250"},
      {"SEND", "S4:250"}}},
    {"TooManyPagers",
     false,
     {{"PAGE 11", "250"},
      {"PAGE 12", "250"},
      {"PAGE 13", "250"},
      {"PAGE 14", "552"},
      {"PAGE 11", "250"},
      {"MESS x", "250"},
      {"SEND", "S3:250"}}},
    {"CommandsOutOfOrder",
     false,
     {{"SEND", "503"},
      {"MESS hi", "250"},
      {"SEND", "503"},
      {"MESS again", "503"},
      {"DATA", "503"},
      {"PAGE 1234", "250"},
      {"SEND", "S1:250"},
      {"SEND", "503"},
      {"PAGE 1234", "250"},
      {"SEND", "503"},
      {"MESS", "550"},
      {"MESS  ", "550"}}},
    {"Data",
     false,
     {{"PAGE 1234", "250"},
      {"DATA", "354"},
      {"one", ""},
      {"..two", ""},
      {"QUIT", ""},
      {"", ""},
      {".", "250"},
      {"MESS x", "503"},
      {"DATA", "503"},
      {"SEND", "S1:250"}}},
    {"DataEmpty", false, {{"DATA", "354"}, {".", "550"}, {"MESS x", "250"}}},
    {"DataAtItsLimit",
     false,
     {{"PAGE 1234", "250"},
      {"DATA", "354"},
      {std::string(15, 'a'), ""},
      {std::string(16, 'b'), ""},
      {".", "250"},
      {"SEND", "S1:250"}}},
    {"DataOverItsLimit",
     false,
     {{"DATA", "354"}, {std::string(16, 'a'), ""}, {std::string(16, 'b'), "421!"}}},
    {"OptionsBeforeAndAfterPage",
     false,
     {{"LEVE 1", "250"},
      {"HOLD 2402291234", "250"},
      {"SUBJ x", "250"},
      {"PAGE 1234", "250"},
      {"ALER 1", "250"},
      {"COVE Area 1", "250"},
      {"CALL 555 1234", "250"},
      {"MESS m", "250"},
      {"HOLD 240229123456 +0000", "250"},
      {"SEND", "S1:250"}}},
    {"BadOptions",
     false,
     {{"LEVE 12", "550"},
      {"LEVE x", "550"},
      {"LEVE", "550"},
      {"LEVE -1", "550"},
      {"LEVE 0", "250"},
      {"LEVE 11", "250"},
      {"ALER 2", "550"},
      {"ALER", "550"},
      {"ALER 0", "250"},
      {"HOLD 24", "550"},
      {"HOLD", "550"},
      {"HOLD 241301000000", "550"},
      {"COVE", "550"},
      {"CALL", "550"},
      {"SUBJ", "550"}}},
    {"Reset",
     false,
     {{"PAGE 1234", "250"},
      {"MESS hi", "250"},
      {"RESE", "250"},
      {"SEND", "503"},
      {"MESS hi", "250"},
      {"SEND", "503"}}},
    {"UnknownAndTwoWay",
     false,
     {{"", "500"},
      {"   ", "500"},
      {"PAG 1234", "500"},
      {"2WAY", "250"},
      {"PING 1234", "500"},
      {"EXPT 1", "500"},
      {"NOQUEUEING", "500"},
      {"ACKR 1", "500"},
      {"RTYP", "500"},
      {"MCRE 1 yes", "500"},
      {"MSTA 1 2", "L1"},
      {"KTAG 1 2", "500"},
      {"MCRESPONSE 1 yes", "500"},
      {"RTYPE MCR", "500"},
      {"EXPTAG 2", "500"},
      {"ACKREAD 1", "500"},
      {"SITE HELP NOTIFY", "500"},
      {std::string("PA\0E 1234", 9), "500"},
      {"HELP", "250"}}},
    {"TwoWayTracksTheNextSendOnly",
     false,
     {{"2WAY", "250"},
      {"PAGE 1234", "250"},
      {"PAGE ward3", "250"},
      {"MESS hi", "250"},
      {"SEND", "S3:960"},
      {"PAGE 8", "250"},
      {"MESS x", "250"},
      {"SEND", "S1:250"}}},
    {"TwoWayOnlyBeforeThePage",
     false,
     {{"PAGE 1234", "250"},
      {"2WAY", "550"},
      {"RESE", "250"},
      {"MESS hi", "250"},
      {"2WAY", "550"},
      {"RESE", "250"},
      {"2way", "250"},
      {"RESE", "250"},
      {"PAGE 1234", "250"},
      {"MESS hi", "250"},
      {"SEND", "S1:250"}}},
    {"TwoWayStaysAfterARefusedOrFailedSend",
     true,
     {{"2WAY", "250"},
      {"PAGE 1234", "250"},
      {"MESS hi", "250"},
      {"SEND", "550"},
      {"LOGI alice secret", "250"},
      {"SEND", "S1:554", true},
      {"SEND", "S1:960"}}},
    {"MessageStatusNeedsATagAndAPassCode",
     false,
     {{"MSTA 17 0123", "L17"},
      {"MSTATUS   5   abc  ", "L5"},
      {"MSTA", "550"},
      {"MSTA 17", "550"},
      {"MSTA x17 0123", "550"},
      {"MSTA -17 0123", "550"},
      {"MSTA 17 0123 more", "550"},
      {"MSTA 1234567890123456789 0123", "550"},
      {"MSTA 123456789012345678 0123", "L123456789012345678"}}},
    {"LoginWithoutUsers",
     false,
     {{"LOGI anyone", "250"}, {"LOGI anyone whatever", "250"}, {"LOGI", "550"}}},
    {"LoginWithUsers",
     true,
     {{"PAGE 1234", "250"},
      {"MESS hi", "250"},
      {"SEND", "550"},
      {"LOGI alice", "550"},
      {"LOGI alice wrong", "550"},
      {"LOGI bob secret", "550"},
      {"SEND", "550"},
      {"LOGI alice secret", "250"},
      {"SEND", "S1:250"},
      {"PAGE 1234", "250"},
      {"MESS again", "250"},
      {"SEND", "S1:250"},  // the login stays
      {"LOGI alice wrong", "550"},
      {"PAGE 1234", "250"},
      {"MESS x", "250"},
      {"SEND", "550"}}},
    // On the local socket: no LOGIn needed, and one sent is checked all the same.
    {"LocalClientWithUsers",
     true,
     {{"PAGE 1234", "250"},
      {"MESS hi", "250"},
      {"SEND", "S1:250"},
      {"LOGI alice wrong", "550"},
      {"PAGE 1234", "250"},
      {"MESS again", "250"},
      {"SEND", "S1:250"},
      {"LOGI alice secret", "250"}},
     SnppClient::kLocal},
    {"StoreFailsThenSucceeds",
     false,
     {{"PAGE 1234", "250"},
      {"MESS hi", "250"},
      {"SEND", "S1:554", true},
      {"SEND", "S1:250"},
      {"SEND", "503"}}},
    {"MoreThanFourPages",
     false,
     {{"PAGE 1234", "250"},
      {kLongMessage, "250"},
      {"SEND", "550"},
      {"RESE", "250"},
      {"PAGE 1234", "250"},
      {"MESS short", "250"},
      {"SEND", "S1:250"}}},
    {"HylafaxSendpage",
     true,
     {{"LOGI alice", "550"},
      {"LOGI alice secret", "250"},
      {"SITE HELP NOTIFY", "500"},
      {"HOLD 2402291234", "250"},
      {"LEVE 1", "250"},
      {"PAGE 1234", "250"},
      {"HOLD 2402291234", "250"},
      {"LEVE 1", "250"},
      {"PAGE 5678", "250"},
      {"MESS hello", "250"},
      {"SEND", "S2:250"},
      {"QUIT", "221!"}}},
    {"NetSnpp",
     false,
     {{"PAGE 1234", "250"},
      {"MESS hello", "250"},
      {"HOLD 240229123456 +0000", "250"},
      {"COVE 1", "250"},
      {"ALER 1", "250"},
      {"LEVE 3", "250"},
      {"SEND", "S1:250"},
      {"QUIT", "221!"}}},
};

void PrintTo(const Script& script, std::ostream* os) {
  *os << script.name;
}

class SnppScriptTest : public ::testing::TestWithParam<Script> {};

TEST_P(SnppScriptTest, AnswersEachLineWithItsCode) {
  SnppSession session(Policy(GetParam().users), GetParam().client);
  for (std::size_t k = 0; k < GetParam().steps.size(); ++k) {
    const Step& step = GetParam().steps[k];
    EXPECT_EQ(Outcome(session, step), step.expect) << "line " << k + 1 << ": " << step.line;
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, SnppScriptTest, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& info) {
                           return std::string(info.param.name);
                         });

// Runs the lines and gives the pages of the SEND that ends them.
std::vector<NewPage> PagesOfSend(SnppSession& session, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const SnppStep step = session.OnLine(line, kNow);
    EXPECT_FALSE(step.submit) << line;
    EXPECT_FALSE(step.reply.empty()) << line;
  }
  const SnppStep step = session.OnLine("SEND", kNow);
  EXPECT_TRUE(step.reply.empty()) << step.reply;
  PagePlan plan = step.submit ? PlanPages(*step.submit, kRoster, kNow) : PagePlan{};
  session.OnStored(std::vector<std::int64_t>(plan.pages.size(), 1));
  return std::move(plan.pages);
}

TEST(SnppSessionTest, StoresThePageForEachPagerWithSubjectHoldAndConvertedText) {
  SnppSession session(SnppPolicy{});
  const SnppStep data = session.OnLine("DATA", kNow);
  ASSERT_EQ(data.reply.substr(0, 4), "354 ");
  for (const char* line : {"Gr\xc3\xbc\xc3\x9f"
                           "e",
                           "..x", "\x80 5\t\x01"}) {
    EXPECT_EQ(session.OnLine(line, kNow).reply, "");
  }
  const auto pages =
      PagesOfSend(session, {".", "SUBJ Disk", "PAGE 1234", "HOLD 240229123456 -0500", "PAGE 8"});
  ASSERT_EQ(pages.size(), 2U);
  const UnixMs due = 1709210096000 + UnixMs{5} * 3600 * 1000;
  const std::int32_t addresses[] = {1234, 8};
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(pages[k].address, addresses[k]);
    EXPECT_EQ(pages[k].text,
              "Disk Gr\xfc\xdf"
              "e .x \x80 5 ?");
    EXPECT_EQ(pages[k].dueMs, due);
    EXPECT_EQ(PageSourceName(pages[k].source), "snpp");
  }
  // The next page starts again: no subject, no hold.
  const auto next = PagesOfSend(session, {"PAGE 1234", "MESS plain"});
  ASSERT_EQ(next.size(), 1U);
  EXPECT_EQ(next[0].text, "plain");
  EXPECT_EQ(next[0].dueMs, 0);
}

TEST(SnppSessionTest, SendsEachPagerItsPartsInOrder) {
  SnppSession session(SnppPolicy{});
  // 244 bytes fit one page; the subject in front makes two.
  const std::string message = std::string(120, 'm') + " " + std::string(kMessageRoom - 121, 'n');
  const auto one = PagesOfSend(session, {"PAGE 1234", "MESS " + message});
  ASSERT_EQ(one.size(), 1U);
  EXPECT_EQ(one[0].text, message);
  const auto pages = PagesOfSend(session, {"PAGE 1234", "PAGE 5678", "SUBJ s", "MESS " + message});
  ASSERT_EQ(pages.size(), 4U);
  const auto parts = SplitIntoPages("s " + message);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 2U);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(pages[k].address, k < 2 ? 1234 : 5678) << k;
    EXPECT_EQ(pages[k].text, (*parts)[k % 2]) << k;
  }
}

struct LevelCase {
  const char* what;
  std::optional<SnppLevels> levels;  // nothing: the policy gives none
  std::vector<std::string> lines;    // before PAGE, MESS and SEND
  Priority priority;
};

TEST(SnppSessionTest, LevelGivesTheSendTheClassOfItsTable) {
  SnppLevels custom = kDefaultSnppLevels;
  custom[1] = Priority::kHigh;
  custom[5] = Priority::kAlarm;
  const LevelCase cases[] = {
      {"no level", std::nullopt, {}, Priority::kNormal},
      {"no level, a table", custom, {}, Priority::kNormal},
      {"0", std::nullopt, {"LEVE 0"}, Priority::kAlarm},
      {"1", std::nullopt, {"LEVEL 1"}, Priority::kNormal},
      {"07", std::nullopt, {"leve 07"}, Priority::kLow},
      {"11", std::nullopt, {"LEVE 11"}, Priority::kNormal},
      {"the last counts", std::nullopt, {"LEVE 0", "LEVE 2"}, Priority::kLow},
      {"a bad level changes nothing", std::nullopt, {"LEVE 0", "LEVE 12"}, Priority::kAlarm},
      {"reset", std::nullopt, {"LEVE 0", "RESE"}, Priority::kNormal},
      {"1 by the table", custom, {"LEVE 1"}, Priority::kHigh},
      {"5 by the table", custom, {"LEVE 5"}, Priority::kAlarm},
      {"0 by the table", custom, {"LEVE 0"}, Priority::kAlarm},
  };
  for (const LevelCase& c : cases) {
    SnppPolicy policy;
    if (c.levels) policy.levelClass = [table = *c.levels](std::size_t n) { return table[n]; };
    SnppSession session(policy);
    std::vector<std::string> lines = c.lines;
    lines.insert(lines.end(), {"PAGE 1234", "MESS x"});
    for (const std::string& line : lines) session.OnLine(line, kNow);
    const SnppStep send = session.OnLine("SEND", kNow);
    ASSERT_TRUE(send.submit) << c.what;
    EXPECT_EQ(send.submit->priority, c.priority) << c.what;
  }
}

TEST(SnppSessionTest, TheLevelStaysForAnotherSendUntilOneIsStored) {
  SnppSession session(SnppPolicy{});
  for (const char* line : {"LEVE 0", "PAGE 1234", "MESS x"}) session.OnLine(line, kNow);
  const SnppStep refused = session.OnLine("SEND", kNow);
  ASSERT_TRUE(refused.submit);
  EXPECT_EQ(refused.submit->priority, Priority::kAlarm);
  session.OnStored(std::nullopt);  // 554: the SEND may be tried again as it was
  const SnppStep again = session.OnLine("SEND", kNow);
  ASSERT_TRUE(again.submit);
  EXPECT_EQ(again.submit->priority, Priority::kAlarm);
  session.OnStored(std::vector<std::int64_t>{1});
  const std::vector<NewPage> next = PagesOfSend(session, {"PAGE 1234", "MESS y"});
  ASSERT_EQ(next.size(), 1U);
  EXPECT_EQ(next[0].priority, Priority::kNormal);
}

TEST(SnppSessionTest, TheIntakesRefusalsHaveTheirCodes) {
  const std::pair<IntakeRefusal, const char*> cases[] = {
      {IntakeRefusal::kNoRecipient, "503"},       {IntakeRefusal::kBadRecipient, "550"},
      {IntakeRefusal::kTooManyRecipients, "552"}, {IntakeRefusal::kTextDoesNotFit, "550"},
      {IntakeRefusal::kUnknownRecipient, "550"},  {IntakeRefusal::kNoOneOnDuty, "550"},
  };
  for (const auto& [refusal, code] : cases) {
    const std::string reply = SnppSession::OnRefused(refusal);
    EXPECT_EQ(reply.substr(0, 4), code + std::string(" ")) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n");
  }
}

TEST(SnppSessionTest, NamesTheStoredIdsOrSays554) {
  SnppSession session(SnppPolicy{});
  EXPECT_EQ(session.OnStored(std::vector<std::int64_t>{17, 18}), "250 Message queued as 17 18\r\n");
  EXPECT_EQ(session.OnStored(std::nullopt).substr(0, 4), "554 ");
}

// A tracked SEND carries the policy's pass code to the queue and answers it with the first id as
// the tag, every id when there are several.
TEST(SnppSessionTest, ATrackedSendAnswersItsTagAndPassCode) {
  SnppPolicy policy;
  policy.newPassCode = [] { return std::string("0123456789012345"); };
  SnppSession session(policy);
  for (const char* line : {"2WAY", "PAGE 1234", "PAGE 8", "MESS hi"}) {
    EXPECT_EQ(session.OnLine(line, kNow).reply.substr(0, 4), "250 ") << line;
  }
  const SnppStep send = session.OnLine("SEND", kNow);
  ASSERT_TRUE(send.submit);
  EXPECT_EQ(send.submit->passCode, "0123456789012345");
  EXPECT_EQ(PlanPages(*send.submit, kRoster, kNow).pages.at(1).passCode, "0123456789012345");
  EXPECT_EQ(session.OnStored(std::vector<std::int64_t>{41, 42}),
            "960 41 0123456789012345 OK, Message QUEUED for Delivery (pages 41 42)\r\n");

  for (const char* line : {"2WAY", "PAGE 1234", "MESS hi"}) session.OnLine(line, kNow);
  ASSERT_TRUE(session.OnLine("SEND", kNow).submit);
  EXPECT_EQ(session.OnStored(std::vector<std::int64_t>{43}),
            "960 43 0123456789012345 OK, Message QUEUED for Delivery\r\n");

  for (const char* line : {"PAGE 1234", "MESS hi"}) session.OnLine(line, kNow);
  const SnppStep untracked = session.OnLine("SEND", kNow);
  ASSERT_TRUE(untracked.submit);
  EXPECT_EQ(untracked.submit->passCode, "") << "a one-way SEND carries none";
}

TEST(SnppSessionTest, PassCodesAreSixteenRandomDigits) {
  const std::string first = NewPassCode();
  const std::string second = NewPassCode();
  for (const std::string& code : {first, second}) {
    ASSERT_EQ(code.size(), 16U) << code;
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  }
  EXPECT_NE(first, second);
}

// The answer of MSTAtus by the state of the page and the pass code given: the time is that of
// acceptance while it waits, of its last attempt once delivered or failed, its expiry once expired.
TEST(SnppSessionTest, MessageStatusAnswersByTheStateOfThePage) {
  const UnixMs attemptMs = kNow + 61'000;
  const UnixMs expiresMs = kNow + 3'600'000;
  StoredPage page;
  page.id = 7;
  page.acceptedMs = kNow;
  page.expiresMs = expiresMs;
  page.passCode = "4711081512345678";
  const std::vector<Attempt> attempts = {{kNow + 1000, AttemptOutcome::kRefused,
                                          "\x19"
                                          "ER",
                                          0},
                                         {attemptMs, AttemptOutcome::kConfirmed, "\x19OK", 0}};
  const std::string queued = "960 7 231114221320+0000 OK, Message QUEUED for Delivery\r\n";
  struct Case {
    PageState state;
    std::string reply;
  };
  const Case cases[] = {
      {PageState::kQueued, queued},
      {PageState::kSending, queued},
      {PageState::kRefused, queued},
      {PageState::kUnconfirmed, queued},
      {PageState::kConfirmed, "880 7 231114221421+0000 Message Delivered, answer 19 4f 4b\r\n"},
      {PageState::kFailed, "780 7 231114221421+0000 Message Delivery Failed, answer 19 4f 4b\r\n"},
      {PageState::kExpired,
       "780 7 231114231320+0000 Message Expired Before Delivery, answer 19 4f 4b\r\n"},
  };
  for (const Case& c : cases) {
    page.state = c.state;
    EXPECT_EQ(SnppSession::OnStatus({7, page.passCode}, page, attempts), c.reply)
        << PageStateName(c.state);
  }

  // Without an attempt there is no answer to tell; a last attempt that heard nothing says so.
  page.state = PageState::kExpired;
  EXPECT_EQ(SnppSession::OnStatus({7, page.passCode}, page, {}),
            "780 7 231114231320+0000 Message Expired Before Delivery\r\n");
  page.state = PageState::kFailed;
  EXPECT_EQ(SnppSession::OnStatus({7, page.passCode}, page,
                                  {{attemptMs, AttemptOutcome::kUnconfirmed, "", 0}}),
            "780 7 231114221421+0000 Message Delivery Failed, no answer\r\n");

  // A wrong or partial code, an untracked page, another page's row and no page are one answer.
  StoredPage untracked = page;
  untracked.passCode.clear();
  const std::string refused = "550 Error, Invalid Message Tag or Pass Code\r\n";
  EXPECT_EQ(SnppSession::OnStatus({7, "4711081512345679"}, page, attempts), refused);
  EXPECT_EQ(SnppSession::OnStatus({7, "471108151234567"}, page, attempts), refused);
  EXPECT_EQ(SnppSession::OnStatus({7, ""}, untracked, attempts), refused);
  EXPECT_EQ(SnppSession::OnStatus({8, page.passCode}, page, attempts), refused);
  EXPECT_EQ(SnppSession::OnStatus({7, page.passCode}, std::nullopt, {}), refused);
}

TEST(SnppSessionTest, GreetsAndHelpsInWholeLines) {
  EXPECT_EQ(SnppSession::Greeting().substr(0, 4), "220 ");
  SnppSession session(SnppPolicy{});
  const std::string help = session.OnLine("help", kNow).reply;
  ASSERT_GE(help.size(), 2U);
  EXPECT_EQ(help.substr(help.size() - 2), "\r\n");
  std::size_t start = 0;
  std::vector<std::string> codes;
  for (std::size_t end = help.find("\r\n"); end != std::string::npos;
       start = end + 2, end = help.find("\r\n", start)) {
    codes.push_back(help.substr(start, 4));
  }
  ASSERT_GE(codes.size(), 2U);
  EXPECT_EQ(codes.back(), "250 ");
  codes.pop_back();
  for (const std::string& code : codes) EXPECT_EQ(code, "214 ");
}

}  // namespace
