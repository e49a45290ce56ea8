#include "gateway/espa/espa_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/sqlite/sqlite_queue.h"
#include "tests/support/temp_dir.h"

using namespace kestrani;

namespace {

EspaBlock Call(std::vector<EspaRecord> records) {
  EspaBlock block;
  block.header = EspaHeader::kCallToPager;
  block.records = std::move(records);
  return block;
}

EspaPolicy Policy() {
  EspaPolicy policy;
  policy.knowsRecipient = [](std::string_view name) { return name == "ward3" || name == "7"; };
  return policy;
}

TEST(EspaCall, TheSampleCallIsANormalPageToItsAddress) {
  const EspaCallRead read = ReadEspaCall(Call({{EspaField::kCallAddress, "550"},
                                               {EspaField::kMessage, "CALL ME 101"},
                                               {EspaField::kBeepCoding, "3"},
                                               {EspaField::kCallType, "3"},
                                               {EspaField::kTransmissions, "4"},
                                               {EspaField::kPriority, "3"}}),
                                         Policy());
  ASSERT_TRUE(read.call);
  const EspaCall& call = *read.call;
  EXPECT_EQ(call.kind, EspaCallKind::kPage);
  EXPECT_EQ(call.callAddress, "550");
  EXPECT_EQ(call.beepCoding, "3");
  EXPECT_EQ(call.transmissions, "4");
  ASSERT_EQ(call.request.recipients.size(), 1u);
  EXPECT_EQ(call.request.recipients[0].address, 550);
  EXPECT_EQ(call.request.recipients[0].name, "");
  EXPECT_EQ(call.request.priority, Priority::kNormal);
  EXPECT_EQ(call.request.text.bytes, "CALL ME 101");
  EXPECT_EQ(call.request.source, PageSource::kEspa);
  EXPECT_EQ(PageSourceName(call.request.source), "espa");
  EXPECT_EQ(PageSourceFromName("espa"), PageSource::kEspa);
}

TEST(EspaCall, PriorityAndCallTypeAsTheStandardListsThem) {
  struct Case {
    std::vector<EspaRecord> extra;
    std::optional<Priority> priority;  // nothing: refused
    EspaCallKind kind;
    EspaCallRefusal refusal;
  };
  using F = EspaField;
  const auto none = EspaCallRefusal::kNotACall;
  const std::vector<Case> cases = {
      {{}, Priority::kNormal, EspaCallKind::kPage, none},
      {{{F::kPriority, "1"}}, Priority::kAlarm, EspaCallKind::kPage, none},
      {{{F::kPriority, "2"}}, Priority::kHigh, EspaCallKind::kPage, none},
      {{{F::kPriority, "3"}}, Priority::kNormal, EspaCallKind::kPage, none},
      {{{F::kPriority, "4"}}, std::nullopt, EspaCallKind::kPage, EspaCallRefusal::kBadPriority},
      {{{F::kPriority, ""}}, std::nullopt, EspaCallKind::kPage, EspaCallRefusal::kBadPriority},
      {{{F::kPriority, "01"}}, std::nullopt, EspaCallKind::kPage, EspaCallRefusal::kBadPriority},
      {{{F::kCallType, "2"}}, Priority::kNormal, EspaCallKind::kPage, none},
      {{{F::kCallType, "1"}}, Priority::kNormal, EspaCallKind::kCancel, none},
      {{{F::kCallType, "4"}}, std::nullopt, EspaCallKind::kPage, EspaCallRefusal::kBadCallType},
      {{{F::kCallType, "1"}, {F::kPriority, "9"}},
       std::nullopt,
       EspaCallKind::kCancel,
       EspaCallRefusal::kBadPriority},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<EspaRecord> records = {{F::kCallAddress, "1234"}, {F::kMessage, "m"}};
    records.insert(records.end(), cases[i].extra.begin(), cases[i].extra.end());
    const EspaCallRead read = ReadEspaCall(Call(records), Policy());
    if (!cases[i].priority) {
      EXPECT_FALSE(read.call) << i;
      EXPECT_EQ(read.refusal, cases[i].refusal) << i;
      continue;
    }
    ASSERT_TRUE(read.call) << i;
    EXPECT_EQ(read.call->kind, cases[i].kind) << i;
    EXPECT_EQ(read.call->recipient.address, 1234) << i;
    if (read.call->kind == EspaCallKind::kPage) {
      EXPECT_EQ(read.call->request.priority, *cases[i].priority) << i;
    } else {
      EXPECT_TRUE(read.call->request.recipients.empty()) << i;  // a cancel pages no one
    }
  }
}

TEST(EspaCall, Latin1TextReachesTheIntakeAsUtf8) {
  const EspaCallRead read = ReadEspaCall(
      Call({{EspaField::kCallAddress, "550"}, {EspaField::kMessage, "Zi \xE9t\xFC \xA0!"}}),
      Policy());
  ASSERT_TRUE(read.call);
  EXPECT_EQ(read.call->request.text.bytes, "Zi \xC3\xA9t\xC3\xBC \xC2\xA0!");
  EXPECT_EQ(read.call->request.text.fit, TextFit::kCutToFit);
}

TEST(EspaCall, TheCallAddressNamesTheRecipient) {
  EspaPolicy mapped = Policy();
  mapped.mapCallAddress = [](std::string_view number) -> std::optional<Recipient> {
    if (number == "550") return Recipient{0, "ward3"};
    if (number == "551") return Recipient{1001, ""};
    return std::nullopt;
  };
  struct Case {
    const char* address;
    const EspaPolicy* policy;
    std::optional<Recipient> recipient;  // nothing: refused
  };
  const EspaPolicy plain = Policy();
  const EspaPolicy empty;
  const std::vector<Case> cases = {
      {"550", &plain, Recipient{550, ""}},
      {"000550", &plain, Recipient{550, ""}},
      {"550", &mapped, Recipient{0, "ward3"}},
      {"551", &mapped, Recipient{1001, ""}},
      {"552", &mapped, Recipient{552, ""}},  // not in the table: the number as it is
      {"ward3", &plain, Recipient{0, "ward3"}},
      {"7", &plain, Recipient{0, "7"}},  // below the pager range, a name of the config
      {"3", &plain, std::nullopt},       // below the pager range, no name
      {"99999999", &plain, std::nullopt},
      {"nobody", &plain, std::nullopt},
      {"ward3", &empty, std::nullopt},
      {"550", &empty, Recipient{550, ""}},
  };
  for (const Case& c : cases) {
    const EspaCallRead read = ReadEspaCall(
        Call({{EspaField::kCallAddress, c.address}, {EspaField::kMessage, "m"}}), *c.policy);
    if (!c.recipient) {
      EXPECT_FALSE(read.call) << c.address;
      EXPECT_EQ(read.refusal, EspaCallRefusal::kUnknownRecipient) << c.address;
      continue;
    }
    ASSERT_TRUE(read.call) << c.address;
    ASSERT_EQ(read.call->request.recipients.size(), 1u) << c.address;
    EXPECT_EQ(read.call->request.recipients[0].address, c.recipient->address) << c.address;
    EXPECT_EQ(read.call->request.recipients[0].name, c.recipient->name) << c.address;
  }
}

TEST(EspaCall, RefusesWhatIsNoCall) {
  EspaBlock status;
  status.header = EspaHeader::kStatusRequest;
  status.records = {{EspaField::kCallAddress, "550"}};
  EXPECT_EQ(ReadEspaCall(status, Policy()).refusal, EspaCallRefusal::kNotACall);
  EXPECT_EQ(ReadEspaCall(Call({{EspaField::kMessage, "m"}}), Policy()).refusal,
            EspaCallRefusal::kNoCallAddress);
  EXPECT_EQ(ReadEspaCall(Call({{EspaField::kCallAddress, ""}}), Policy()).refusal,
            EspaCallRefusal::kNoCallAddress);
  // Without a message the call still is one: its empty text is the intake's to refuse.
  const EspaCallRead bare = ReadEspaCall(Call({{EspaField::kCallAddress, "550"}}), Policy());
  ASSERT_TRUE(bare.call);
  EXPECT_EQ(bare.call->request.text.bytes, "");
}

TEST(EspaCall, AStatusRequestIsAnsweredWithStatusInformation) {
  EspaBlock request;
  request.header = EspaHeader::kStatusRequest;
  request.records = {{EspaField::kCallAddress, "550"}};
  EXPECT_EQ(EspaStatusRequestAddress(request), "550");
  EXPECT_FALSE(EspaStatusRequestAddress(Call({{EspaField::kCallAddress, "550"}})));

  const auto answer = EspaStatusInformation("550", {EspaCallStatus::kPaged, true});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header, EspaHeader::kStatusInformation);
  EXPECT_EQ(answer->Value(EspaField::kCallAddress), "550");
  EXPECT_EQ(answer->Value(EspaField::kCallStatus), "3");
  EXPECT_EQ(answer->Value(EspaField::kSystemStatus), "1");

  const auto queued = EspaStatusInformation("550", {EspaCallStatus::kInQueue, false});
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->Value(EspaField::kCallStatus), "2");
  EXPECT_FALSE(queued->Value(EspaField::kSystemStatus));

  const auto failure = EspaStatusInformation("", {std::nullopt, true});
  ASSERT_TRUE(failure);
  ASSERT_EQ(failure->records.size(), 1u);
  EXPECT_EQ(failure->Value(EspaField::kSystemStatus), "1");

  EXPECT_FALSE(EspaStatusInformation("", {}));
}

TEST(EspaCall, ThePageSourceIsKeptByTheQueueFile) {
  TempDir dir("espa");
  std::string reason;
  const std::string path = dir.file("queue.db");
  auto queue = OpenSqliteQueue(path, SyncMode::kNormal, reason);
  ASSERT_TRUE(queue) << reason;
  NewPage page;
  page.address = 550;
  page.text = "CALL ME 101";
  page.source = PageSource::kEspa;
  const auto ids = queue->Add({page}, 1700000000000, 3600000);
  ASSERT_TRUE(ids && ids->size() == 1) << queue->LastError();
  queue.reset();
  queue = OpenSqliteQueue(path, SyncMode::kNormal, reason);
  ASSERT_TRUE(queue) << reason;
  const auto stored = queue->Find(ids->front());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->source, PageSource::kEspa);
}

}  // namespace
