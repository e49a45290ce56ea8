#include "gateway/tap/tap_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gateway/intake/page_plan.h"
#include "gateway/recipients/roster.h"
#include "gateway/tap/tap_checksum.h"

using namespace kestrani;

namespace {

constexpr UnixMs kNow = 1700000000000;
const std::string kIdPrompt = "ID=";
const std::string kLoggedOn = "110 1.8\r\x06\r\x1b[p\r";
const std::string kAck = "\x06\r";
const std::string kNak = "\x15\r";
const std::string kRs = "\x1e\r";
const std::string kDisconnect = "\x1b\x04\r";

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

TapPolicy Policy(const std::string& password = "") {
  TapPolicy policy;
  policy.passwordTaken = [password](std::string_view given) {
    return password.empty() || given == password;
  };
  policy.knowsRecipient = [](std::string_view name) { return IsKnownRecipient(kRoster, name); };
  return policy;
}

// A block as a sender sends it: STX, the body, its end, the checksum of all that and CR.
std::string Block(const std::string& body, char end = '\x03') {
  std::string block = "\x02" + body + end;
  return block + TapChecksumText(TapBlockSum(block)) + "\r";
}

std::string WithBadChecksum(std::string block) {
  block[block.size() - 2] = static_cast<char>(block[block.size() - 2] ^ 1);
  return block;
}

TapSession LoggedOn(const std::string& password = "") {
  TapSession session(Policy(password), kNow);
  session.OnBytes("\r", kNow);
  const std::string logon = "\x1bPG1" + password + "\r";
  EXPECT_EQ(session.OnBytes(logon, kNow).send, kLoggedOn);
  return session;
}

// What the terminal answers to bytes; a transaction goes through the intake's plan as the
// transport submits it, and "[address/name:text]" stands for the request before the answer.
std::string Answer(TapSession& session, const std::string& bytes, bool storeFails = false) {
  TapStep step = session.OnBytes(bytes, kNow);
  std::string answer = step.send;
  if (!step.submit) return answer;
  const PageRequest& request = *step.submit;
  EXPECT_EQ(request.source, PageSource::kTap);
  EXPECT_EQ(request.text.fit, TextFit::kRefuseTooLong);
  EXPECT_EQ(request.recipients.size(), 1u);
  const Recipient& to = request.recipients.at(0);
  answer += "[" + (to.name.empty() ? std::to_string(to.address) : to.name) + ":" +
            request.text.bytes + "]";
  const PagePlan plan = PlanPages(request, kRoster, kNow);
  if (plan.refusal) return answer + session.OnRefused(*plan.refusal, kNow).send;
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < plan.pages.size(); ++i)
    ids.push_back(static_cast<std::int64_t>(7 + i));
  return answer +
         session.OnStored(storeFails ? std::nullopt : std::optional(std::move(ids)), kNow).send;
}

TEST(TapChecksum, SumsSevenBitValuesIntoThreeNibbles) {
  struct Case {
    std::string block;
    std::string text;
  } cases[] = {
      {"\x02"
       "123\rABC\r\x03",
       "17;"},
      {"", "000"},
      {"\x82"
       "123\rABC\r\x83",
       "17;"},                           // the parity bit does not count
      {std::string(40, '\x7f'), "3=8"},  // 40 * 127 = 5080 = 0x13D8, its low twelve bits
      {"\x02\r\r\x17", "033"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TapChecksumText(TapBlockSum(c.block)), c.text) << c.text;
    EXPECT_TRUE(TapChecksumMatches(TapBlockSum(c.block), c.text)) << c.text;
  }
  EXPECT_FALSE(TapChecksumMatches(0x17B, "17:"));
  EXPECT_FALSE(TapChecksumMatches(0x17B, "17"));
  EXPECT_FALSE(TapChecksumMatches(0x17B, "17;;"));
}

TEST(TapSession, LogonWithAndWithoutAPassword) {
  struct Case {
    const char* name;
    std::string password;  // configured
    std::string logon;     // after ESC, before CR
    std::string answer;
  } cases[] = {
      {"none needed", "", "PG1", kLoggedOn},
      {"none needed, one given", "", "PG1abc", kLoggedOn},
      {"the right one", "s3cret", "PG1s3cret", kLoggedOn},
      {"a wrong one", "s3cret", "PG1s3cre",
       "508 Logon refused: wrong password or service\r" + kNak},
      {"missing", "s3cret", "PG1", "508 Logon refused: wrong password or service\r" + kNak},
      {"another service", "", "PG3", "508 Logon refused: wrong password or service\r" + kNak},
      {"too short", "", "PG", "507 Logon refused: malformed logon sequence\r" + kNak},
      {"too long", "", "PG1abcdefg", "507 Logon refused: malformed logon sequence\r" + kNak},
  };
  for (const Case& c : cases) {
    TapSession session(Policy(c.password), kNow);
    EXPECT_EQ(session.OnBytes("\r", kNow).send, kIdPrompt) << c.name;
    EXPECT_EQ(session.OnBytes("\r", kNow).send, kIdPrompt) << c.name;  // the sender's next CR
    const TapStep step = session.OnBytes("\x1b" + c.logon + "\r", kNow);
    EXPECT_EQ(step.send, c.answer) << c.name;
    EXPECT_FALSE(step.hangUp) << c.name;
  }
}

TEST(TapSession, ThirdFailedLogonHangsUpAndBlocksNeedALogon) {
  TapSession session(Policy("s3cret"), kNow);
  const TapStep early = session.OnBytes(Block("1234\rtoo early\r"), kNow);
  EXPECT_EQ(early.send, kIdPrompt + kIdPrompt + kIdPrompt);  // each CR, no page
  EXPECT_FALSE(early.submit);
  session.OnBytes("\r", kNow);
  for (int i = 1; i < kTapLogonTries; ++i) {
    EXPECT_EQ(session.OnBytes("\x1bPG1nope\r", kNow).send.substr(0, 4), "508 ") << i;
  }
  const TapStep last = session.OnBytes("\x1bPG1nope\r", kNow);
  EXPECT_EQ(last.send, "508 Logon refused: wrong password or service\r" + kDisconnect);
  EXPECT_TRUE(last.hangUp);
  EXPECT_TRUE(session.Ended());
  EXPECT_EQ(session.OnBytes("\x1bPG1s3cret\r", kNow).send, "");
}

TEST(TapSession, TransactionsIntoRequestsAndAnswers) {
  const std::string longText(kTapMostMessageBytes - 20, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    std::string answers;  // of all blocks, in order
  } cases[] = {
      {"one block to an address",
       {Block("1234567\rDisk full\r")},
       "[1234567:Disk full]211 Page queued as 7\r" + kAck},
      {"one block to a group",
       {Block("ward3\rBed 4\r")},
       "[ward3:Bed 4]211 Page queued as 7 8\r" + kAck},
      {"two blocks, ETB",
       {Block("1234567\rDisk \r", '\x17'), Block("full\r")},
       kAck + "[1234567:Disk full]211 Page queued as 7\r" + kAck},
      {"message split with US",
       {Block("1234567\rDis", '\x1f'), Block("k full\r")},
       kAck + "[1234567:Disk full]211 Page queued as 7\r" + kAck},
      {"pager id split with US",
       {Block("12345", '\x1f'), Block("67\rDisk full\r")},
       kAck + "[1234567:Disk full]211 Page queued as 7\r" + kAck},
      {"no CR before ETX",
       {Block("1234567\rDisk full")},
       "[1234567:Disk full]211 Page queued as 7\r" + kAck},
      {"transparency escape",
       {Block("1234567\rA\x1a\x4a"
              "B\x1a\x5f"
              "C\r")},
       "[1234567:A\nB\x1f"
       "C]211 Page queued as 7\r" +
           kAck},
      {"bad transparency escape",
       {Block("1234567\rA\x1a"
              "aB\r")},
       "515 Format error: bad transparency sequence\r" + kRs},
      {"unknown name", {Block("ward9\rBed 4\r")}, "511 Unknown pager id\r" + kRs},
      {"unknown name, first of two blocks",
       {Block("ward9\rBed \r", '\x17'), Block("4\r")},
       "511 Unknown pager id\r" + kRs + "510 Invalid pager id\r" + kRs},  // "4": a new transaction
      {"address out of range", {Block("7\rBed 4\r")}, "510 Invalid pager id\r" + kRs},
      {"empty pager id", {Block("\rBed 4\r")}, "510 Invalid pager id\r" + kRs},
      {"no message field", {Block("1234567\r")}, "515 Format error: no message field\r" + kRs},
      {"empty message", {Block("1234567\r\r")}, "515 Format error: empty message\r" + kRs},
      {"block over 256",
       {Block("1234567\r" + std::string(250, 'x') + "\r")},
       "515 Format error: block longer than 256 characters\r" + kRs},
      {"block of 256",
       {Block("1234567\r" + std::string(256 - 15, 'x') + "\r")},
       "[1234567:" + std::string(241, 'x') + "]211 Page queued as 7\r" + kAck},
      {"message over the bound",
       {Block("1234567\r" + std::string(240, 'x') + "\r", '\x17'),
        Block(std::string(240, 'x') + "\r", '\x17'), Block(std::string(240, 'x') + "\r", '\x17'),
        Block(std::string(240, 'x') + "\r", '\x17'), Block(std::string(240, 'x') + "\r")},
       kAck + kAck + kAck + kAck + "513 Message too long\r" + kRs},
      {"too long for the intake's parts",
       {Block("1234567\r" + longText.substr(0, 240), '\x1f'),
        Block(longText.substr(240, 240), '\x1f'), Block(longText.substr(480, 240), '\x1f'),
        Block(longText.substr(720) + "\r")},
       kAck + kAck + kAck + "[1234567:" + longText + "]513 Message too long\r" + kRs},
  };
  for (const Case& c : cases) {
    TapSession session = LoggedOn();
    std::string answers;
    for (const std::string& block : c.blocks) answers += Answer(session, block);
    EXPECT_EQ(answers, c.answers) << c.name;
    // The session goes on with the next transaction whatever became of this one.
    EXPECT_EQ(Answer(session, Block("1234567\rnext\r")),
              "[1234567:next]211 Page queued as 7\r" + kAck)
        << c.name;
  }
}

TEST(TapSession, BadChecksumIsRetriedAndTheThirdGivesTheTransactionUp) {
  TapSession session = LoggedOn();
  const std::string first = Block("1234567\rDisk \r", '\x17');
  const std::string second = Block("full\r");
  EXPECT_EQ(Answer(session, first), kAck);
  EXPECT_EQ(Answer(session, WithBadChecksum(second)), "514 Checksum error\r" + kNak);
  EXPECT_EQ(Answer(session, second), "[1234567:Disk full]211 Page queued as 7\r" + kAck);

  const std::string checksumError = "514 Checksum error\r" + kNak;
  EXPECT_EQ(Answer(session, first), kAck);
  EXPECT_EQ(Answer(session, WithBadChecksum(second)), checksumError);
  EXPECT_EQ(Answer(session, WithBadChecksum(second)), checksumError);
  EXPECT_EQ(Answer(session, WithBadChecksum(second)),
            "503 Too many checksum errors, transaction given up\r" + kRs);
  // The next block starts a transaction of its own, and the count of errors again.
  EXPECT_EQ(Answer(session, second), "511 Unknown pager id\r" + kRs);  // "full" as a pager id
  EXPECT_EQ(Answer(session, WithBadChecksum(first)), checksumError);
  EXPECT_EQ(Answer(session, first), kAck);
  EXPECT_EQ(Answer(session,
                   "\x02"
                   "123\r\x03"
                   "17\r"),
            checksumError);  // a checksum too short
}

TEST(TapSession, RefusalsAndAFailedStoreAreGivenUp) {
  struct Case {
    IntakeRefusal refusal;
    std::string answer;
  } cases[] = {
      {IntakeRefusal::kUnknownRecipient, "511 Unknown pager id\r" + kRs},
      {IntakeRefusal::kNoOneOnDuty, "512 No one on duty for this pager id, try later\r" + kRs},
      {IntakeRefusal::kTextDoesNotFit, "513 Message too long\r" + kRs},
      {IntakeRefusal::kBadRecipient, "510 Invalid pager id\r" + kRs},
  };
  for (const Case& c : cases) {
    TapSession session = LoggedOn();
    ASSERT_TRUE(session.OnBytes(Block("ward3\rBed 4\r"), kNow).submit);
    EXPECT_EQ(session.OnRefused(c.refusal, kNow).send, c.answer);
  }
  TapSession session = LoggedOn();
  EXPECT_EQ(Answer(session, Block("1234567\rDisk full\r"), true),
            "[1234567:Disk full]512 Cannot queue the page now, try later\r" + kRs);
}

TEST(TapSession, EotEndsTheSessionAndBytesHeldDuringTheCommitAreReadAfterIt) {
  TapSession session = LoggedOn();
  const TapStep eot = session.OnBytes("\x04\r", kNow);
  EXPECT_EQ(eot.send, "115 Goodbye\r" + kDisconnect);
  EXPECT_TRUE(eot.hangUp);
  TapSession beforeLogon(Policy(), kNow);
  EXPECT_EQ(beforeLogon.OnBytes("\r\x04\r", kNow).send, kIdPrompt + "115 Goodbye\r" + kDisconnect);

  TapSession pipelined = LoggedOn();
  TapStep step = pipelined.OnBytes(Block("1234567\rDisk full\r") + "\x04", kNow);
  ASSERT_TRUE(step.submit);
  EXPECT_EQ(step.send, "");
  EXPECT_EQ(pipelined.OnBytes("\r", kNow).send, "");  // held as well
  step = pipelined.OnStored(std::vector<std::int64_t>{7}, kNow);
  EXPECT_EQ(step.send, "211 Page queued as 7\r" + kAck + "115 Goodbye\r" + kDisconnect);
  EXPECT_TRUE(step.hangUp);
  EXPECT_EQ(pipelined.Deadline(), 0);
}

TEST(TapSession, SilenceOfT3HangsUpButTheCommitIsWaitedFor) {
  TapSession session(Policy(), kNow);
  EXPECT_EQ(session.Deadline(), kNow + kTapT3Ms);
  EXPECT_EQ(session.OnTimer(kNow + kTapT3Ms - 1).send, "");
  session.OnBytes("\r", kNow + 5000);  // each byte starts the wait again
  EXPECT_EQ(session.Deadline(), kNow + 5000 + kTapT3Ms);
  EXPECT_EQ(session.OnTimer(kNow + kTapT3Ms).send, "");

  session.OnBytes("\x1bPG1\r", kNow + 6000);
  ASSERT_TRUE(session.OnBytes(Block("1234567\rDisk full\r"), kNow + 7000).submit);
  EXPECT_EQ(session.Deadline(), 0);
  EXPECT_EQ(session.OnTimer(kNow + 60000).send, "");
  session.OnStored(std::vector<std::int64_t>{7}, kNow + 60000);
  EXPECT_EQ(session.Deadline(), kNow + 60000 + kTapT3Ms);

  session.OnBytes(
      "\x02"
      "1234567\rhalf a blo",
      kNow + 61000);
  const TapStep timeout = session.OnTimer(kNow + 61000 + kTapT3Ms);
  EXPECT_EQ(timeout.send, "501 Time-out waiting for input\r" + kDisconnect);
  EXPECT_TRUE(timeout.hangUp);
  EXPECT_EQ(session.Deadline(), 0);
}

}  // namespace
