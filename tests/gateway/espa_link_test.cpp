#include "gateway/espa/espa_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrani;

namespace {

const std::string kEot(1, kEspaEot);
const std::string kAck(1, kEspaAck);
const std::string kNak(1, kEspaNak);

std::string Enq(char station) {
  return std::string(1, station) + kEspaEnq;
}
std::string Poll(char station) {
  return kEot + Enq(station);
}

EspaBlock CallBlock(const std::string& address) {
  EspaBlock block;
  block.records = {{EspaField::kCallAddress, address}, {EspaField::kMessage, "CALL ME 101"}};
  return block;
}
const std::string kCall = BuildEspaBlock(CallBlock("550"));

EspaBlock StatusBlock() {
  EspaBlock block;
  block.header = EspaHeader::kStatusInformation;
  block.records = {{EspaField::kCallAddress, "550"}, {EspaField::kCallStatus, "3"}};
  return block;
}

std::string WithBadBcc(std::string block) {
  block.back() = static_cast<char>(block.back() ^ 0x01);
  return block;
}

std::vector<EspaLinkEvent::Kind> Kinds(const EspaLinkStep& step) {
  std::vector<EspaLinkEvent::Kind> kinds;
  for (const EspaLinkEvent& event : step.events) kinds.push_back(event.kind);
  return kinds;
}

// The one good block a step yields, with its call address.
std::string BlockAddress(const EspaLinkStep& step) {
  if (step.events.size() != 1 || step.events[0].kind != EspaLinkEvent::Kind::kBlock) return "-";
  return std::string(step.events[0].block->Value(EspaField::kCallAddress).value_or(""));
}

using Kind = EspaLinkEvent::Kind;

TEST(EspaLink, PolledStationAnswersEotWithNothingToSend) {
  EspaLink link(EspaLinkDefaults(EspaRole::kSlave));
  EXPECT_EQ(link.OnBytes(Poll('2'), 0).out, kEot);
  EXPECT_EQ(link.OnBytes(Poll('2'), 100).out, kEot);
  EXPECT_EQ(link.OnBytes(Poll('3'), 200).out, "");  // another station's poll
  EXPECT_EQ(link.OnTick(60000).out, "");            // the polled station never takes the line
}

TEST(EspaLink, SelectedStationAcknowledgesABlockOnlyOnceCommitted) {
  EspaLink link(EspaLinkDefaults(EspaRole::kSlave));
  EXPECT_EQ(link.OnBytes(Poll('2'), 0).out, kEot);
  EXPECT_EQ(link.OnBytes(Enq('2'), 10).out, kAck);  // a selection: no EOT right before
  const EspaLinkStep got = link.OnBytes(kCall, 20);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(BlockAddress(got), "550");
  EXPECT_TRUE(link.AwaitingWord());
  EXPECT_EQ(link.OnTick(30000).out, "");          // waits for the word however long it takes
  EXPECT_EQ(link.OnBytes(kCall, 30010).out, "");  // a repeat meanwhile is not a second block
  EXPECT_EQ(link.Acknowledge(30020).out, kAck);
  EXPECT_EQ(link.Acknowledge(30030).out, "");  // nothing waits for a word now
  EXPECT_EQ(link.OnBytes(kEot, 30040).out, "");
  EXPECT_EQ(link.OnBytes(Poll('2'), 30050).out, kEot);
}

TEST(EspaLink, ARefusedBlockIsNakWithItsDigitWhenTheSiteWantsOne) {
  for (const bool digits : {false, true}) {
    EspaLinkSettings settings = EspaLinkDefaults(EspaRole::kSlave);
    settings.nakDigits = digits;
    EspaLink link(settings);
    link.OnBytes(Enq('2'), 0);
    link.OnBytes(kCall, 10);
    EXPECT_EQ(link.Refuse(EspaNakReason::kBusy, 20).out, digits ? "2" + kNak : kNak);
    EXPECT_FALSE(link.AwaitingWord());
  }
}

TEST(EspaLink, ABadBlockIsNakAndItsRepeatIsTaken) {
  struct Case {
    const char* what;
    std::string bad;
    EspaBlockError error;
    char digit;
  };
  std::string unknownHeader = kCall;
  unknownHeader[1] = '7';
  unknownHeader.back() = EspaBcc(unknownHeader.substr(1, unknownHeader.size() - 2));
  const std::vector<Case> cases = {
      {"bad BCC", WithBadBcc(kCall), EspaBlockError::kBadBcc, '1'},
      {"vendor header", unknownHeader, EspaBlockError::kUnsupportedHeader, '3'},
      {"overlong", std::string(1, kEspaSoh) + std::string(2 * kMostEspaBlockBytes, 'x') + "\x03@",
       EspaBlockError::kMalformed, '3'},
  };
  for (const Case& c : cases) {
    EspaLinkSettings settings = EspaLinkDefaults(EspaRole::kSlave);
    settings.nakDigits = true;
    EspaLink link(settings);
    link.OnBytes(Enq('2'), 0);
    const EspaLinkStep bad = link.OnBytes(c.bad, 10);
    EXPECT_EQ(bad.out, std::string(1, c.digit) + kNak) << c.what;
    ASSERT_EQ(Kinds(bad), std::vector<Kind>{Kind::kBadBlock}) << c.what;
    EXPECT_EQ(bad.events[0].error, c.error) << c.what;
    EXPECT_FALSE(link.AwaitingWord()) << c.what;
    const EspaLinkStep again = link.OnBytes(kCall, 20);
    EXPECT_EQ(BlockAddress(again), "550") << c.what;
    EXPECT_EQ(link.Acknowledge(30).out, kAck) << c.what;
  }
}

TEST(EspaLink, NoiseBeforeABlockDoesNotLoseIt) {
  const std::vector<std::string> noises = {
      "\xff\x7f garbage \x02\x03",
      std::string(1, kEspaSoh) +
          "1\x02"
          "1\x1f"
          "55",  // a block cut short
      std::string(1, kEspaSoh) + std::string(kMostEspaBlockBytes + 5, 'z'),
      std::string("\0\0\0", 3),
  };
  for (const std::string& noise : noises) {
    EspaLink link(EspaLinkDefaults(EspaRole::kSlave));
    link.OnBytes(Enq('2'), 0);
    const EspaLinkStep step = link.OnBytes(noise + kCall, 10);
    ASSERT_FALSE(step.events.empty());
    EXPECT_EQ(BlockAddress(EspaLinkStep{"", {step.events.back()}}), "550");
    EXPECT_TRUE(link.AwaitingWord());
  }
}

TEST(EspaLink, ABlockWhoseBccIsSohIsTaken) {
  EspaBlock block;
  block.records = {{EspaField::kCallAddress, "4"}, {EspaField::kMessage, "OUT OF RANGE"}};
  const std::string bytes = BuildEspaBlock(block);
  ASSERT_EQ(bytes.back(), kEspaSoh);
  EspaLink link(EspaLinkDefaults(EspaRole::kSlave));
  link.OnBytes(Enq('2'), 0);
  EXPECT_EQ(BlockAddress(link.OnBytes(bytes, 10)), "4");
}

TEST(EspaLink, AnSohOfNoiseDoesNotSwallowThePeersAnswer) {
  EspaLink link(EspaLinkDefaults(EspaRole::kSlave));
  ASSERT_TRUE(link.Send(StatusBlock()));
  link.OnBytes(Poll('2'), 0);
  link.OnBytes(kAck, 10);
  const EspaLinkStep done = link.OnBytes(std::string(1, kEspaSoh) + "1\x02" + kAck, 20);
  EXPECT_EQ(Kinds(done), std::vector<Kind>{Kind::kSent});
  EXPECT_EQ(done.out, kEot);
}

TEST(EspaLink, ControlStationPollsAtItsPaceAndTakesBothKindsOfAnswer) {
  EspaLinkSettings settings = EspaLinkDefaults(EspaRole::kMaster);
  EspaLink link(settings, 1000);
  EXPECT_EQ(link.OnTick(1000).out, Poll('2'));
  EXPECT_EQ(link.OnTick(1100).out, "");  // waits for the answer
  EXPECT_EQ(link.OnBytes(kEot, 1200).out, "");
  EXPECT_EQ(link.OnTick(1200 + settings.pollGapMs - 1).out, "");
  EXPECT_EQ(link.OnTick(1200 + settings.pollGapMs).out, Poll('2'));

  // No answer: after the reply timeout it polls again.
  const UnixMs silentFrom = 1200 + settings.pollGapMs;
  EXPECT_EQ(link.OnTick(silentFrom + settings.replyTimeoutMs - 1).out, "");
  EXPECT_EQ(link.OnTick(silentFrom + settings.replyTimeoutMs).out, "");
  const UnixMs next = silentFrom + settings.replyTimeoutMs + settings.pollGapMs;
  EXPECT_EQ(link.OnTick(next).out, Poll('2'));

  // The peer selects us, and sends its block.
  EXPECT_EQ(link.OnBytes(Enq('1'), next + 10).out, kAck);
  EXPECT_EQ(BlockAddress(link.OnBytes(kCall, next + 20)), "550");
  EXPECT_EQ(link.Acknowledge(next + 30).out, kAck);
  EXPECT_EQ(link.OnBytes(kEot, next + 40).out, "");
  EXPECT_EQ(link.OnTick(next + 40 + settings.pollGapMs).out, Poll('2'));

  // The peer sends its block right after the poll, without selecting.
  const EspaLinkStep direct = link.OnBytes(BuildEspaBlock(CallBlock("551")), next + 600);
  EXPECT_EQ(direct.out, "");
  EXPECT_EQ(BlockAddress(direct), "551");
  EXPECT_EQ(link.Acknowledge(next + 610).out, kAck);
}

TEST(EspaLink, ControlStationTakesTheLineBackAfterTenSilentSeconds) {
  EspaLinkSettings settings = EspaLinkDefaults(EspaRole::kMaster);
  EspaLink link(settings, 0);
  EXPECT_EQ(link.OnTick(0).out, Poll('2'));
  EXPECT_EQ(link.OnBytes(Enq('1'), 100).out, kAck);
  EXPECT_EQ(link.OnBytes("\xff\x80", 5000).out, "");  // noise is no valid traffic
  EXPECT_EQ(link.OnTick(100 + settings.lineTimeoutMs - 1).out, "");
  const EspaLinkStep back = link.OnTick(100 + settings.lineTimeoutMs);
  EXPECT_EQ(back.out, kEot);
  EXPECT_EQ(Kinds(back), std::vector<Kind>{Kind::kLineTakenBack});
  EXPECT_EQ(link.OnTick(100 + settings.lineTimeoutMs + settings.pollGapMs).out, Poll('2'));
}

TEST(EspaLink, PolledStationSendsItsBlockAndRepeatsItAfterNak) {
  EspaLink link(EspaLinkDefaults(EspaRole::kSlave));
  const EspaBlock status = StatusBlock();
  ASSERT_TRUE(link.Send(status));
  const std::string bytes = BuildEspaBlock(status);
  EXPECT_EQ(link.OnBytes(Poll('2'), 0).out, Enq('1'));
  EXPECT_EQ(link.OnBytes(kAck, 10).out, bytes);
  EXPECT_EQ(link.OnBytes(kNak, 20).out, bytes);
  EXPECT_EQ(link.OnBytes("1" + kNak, 30).out, bytes);
  const EspaLinkStep done = link.OnBytes(kAck, 40);
  EXPECT_EQ(done.out, kEot);
  EXPECT_EQ(Kinds(done), std::vector<Kind>{Kind::kSent});
  EXPECT_EQ(link.OnBytes(Poll('2'), 50).out, kEot);  // nothing more to send
}

TEST(EspaLink, ABlockOfOursIsGivenUpAfterItsAttempts) {
  // Refused each time, or never answered: sent blockAttempts times, then the line handed back.
  for (const bool silent : {false, true}) {
    EspaLinkSettings settings = EspaLinkDefaults(EspaRole::kSlave);
    EspaLink link(settings);
    ASSERT_TRUE(link.Send(StatusBlock()));
    const std::string bytes = BuildEspaBlock(StatusBlock());
    link.OnBytes(Poll('2'), 0);
    EXPECT_EQ(link.OnBytes(kAck, 0).out, bytes);
    UnixMs now = 0;
    for (int attempt = 2; attempt <= settings.blockAttempts; ++attempt) {
      now += settings.replyTimeoutMs;
      EXPECT_EQ(silent ? link.OnTick(now).out : link.OnBytes(kNak, now).out, bytes) << attempt;
    }
    now += settings.replyTimeoutMs;
    const EspaLinkStep last = silent ? link.OnTick(now) : link.OnBytes(kNak, now);
    EXPECT_EQ(last.out, kEot) << silent;
    EXPECT_EQ(Kinds(last), std::vector<Kind>{Kind::kSendFailed}) << silent;
    EXPECT_EQ(link.OnBytes(Poll('2'), now + 10).out, kEot) << silent;
  }
}

TEST(EspaLink, ControlStationSelectsThePeerForABlockOfItsOwn) {
  EspaLinkSettings settings = EspaLinkDefaults(EspaRole::kMaster);
  EspaLink link(settings, 0);
  EXPECT_EQ(link.OnTick(0).out, Poll('2'));
  EXPECT_EQ(link.OnBytes(kEot, 10).out, "");
  ASSERT_TRUE(link.Send(StatusBlock()));
  const UnixMs at = 10 + settings.pollGapMs;
  EXPECT_EQ(link.OnTick(at).out, Enq('2'));  // a selection: our last byte was no EOT
  EXPECT_EQ(link.OnBytes(kAck, at + 10).out, BuildEspaBlock(StatusBlock()));
  const EspaLinkStep sent = link.OnBytes(kAck, at + 20);
  EXPECT_EQ(sent.out, kEot);
  EXPECT_EQ(Kinds(sent), std::vector<Kind>{Kind::kSent});
  // After our EOT the peer would read "2 ENQ" as a poll: the next block waits for one.
  ASSERT_TRUE(link.Send(StatusBlock()));
  EXPECT_EQ(link.OnTick(at + 20 + settings.pollGapMs).out, Poll('2'));
}

TEST(EspaLink, TwoLinksTalkToEachOther) {
  EspaLink master(EspaLinkDefaults(EspaRole::kMaster), 0);
  EspaLink slave(EspaLinkDefaults(EspaRole::kSlave), 0);
  ASSERT_TRUE(slave.Send(CallBlock("550")));
  ASSERT_TRUE(master.Send(StatusBlock()));
  std::vector<std::string> atMaster;
  std::vector<std::string> atSlave;
  for (UnixMs now = 0; now < 5000; now += 100) {
    std::string toSlave = master.OnTick(now).out;
    for (int turn = 0; turn < 8 && !toSlave.empty(); ++turn) {
      EspaLinkStep s = slave.OnBytes(toSlave, now);
      for (const EspaLinkEvent& e : s.events) {
        if (e.kind == Kind::kBlock) atSlave.push_back(BuildEspaBlock(*e.block));
      }
      if (slave.AwaitingWord()) s.out += slave.Acknowledge(now).out;
      EspaLinkStep m = master.OnBytes(s.out, now);
      for (const EspaLinkEvent& e : m.events) {
        if (e.kind == Kind::kBlock) atMaster.push_back(BuildEspaBlock(*e.block));
      }
      if (master.AwaitingWord()) m.out += master.Acknowledge(now).out;
      toSlave = m.out;
    }
  }
  EXPECT_EQ(atMaster, std::vector<std::string>{kCall});
  EXPECT_EQ(atSlave, std::vector<std::string>{BuildEspaBlock(StatusBlock())});
}

TEST(EspaLink, AnotherStationsTurnIsLeftAlone) {
  EspaLink link(EspaLinkDefaults(EspaRole::kSlave));
  EXPECT_EQ(link.OnBytes(Enq('3'), 0).out, "");  // station 3 selected
  EXPECT_EQ(link.OnBytes(kCall, 10).out, "");
  EXPECT_FALSE(link.AwaitingWord());
  EXPECT_EQ(link.OnBytes(kEot + Enq('2'), 20).out, kEot);  // our poll again
  EXPECT_EQ(link.OnBytes(Enq('2'), 30).out, kAck);
  EXPECT_EQ(BlockAddress(link.OnBytes(kCall, 40)), "550");
}

TEST(EspaLink, TheQueueOfBlocksIsBounded) {
  EspaLinkSettings settings = EspaLinkDefaults(EspaRole::kSlave);
  settings.mostQueuedBlocks = 2;
  EspaLink link(settings);
  EXPECT_TRUE(link.Send(StatusBlock()));
  EXPECT_TRUE(link.Send(StatusBlock()));
  EXPECT_FALSE(link.Send(StatusBlock()));
}

}  // namespace
