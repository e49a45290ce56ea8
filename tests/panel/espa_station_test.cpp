// Exchanges of the ESPA station in both roles, byte for byte, on a clock of the test's own.
#include "panel/espa_station.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrani;
using namespace kestrani::panel;

namespace {

const std::string kEot = "\x04";
const std::string kAck = "\x06";
const std::string kNak = "\x15";

class EspaStationTest : public ::testing::Test {
 protected:
  void Make(EspaRole role) {
    const bool master = role == EspaRole::kMaster;
    station_.emplace(role, master ? '1' : '2', master ? '2' : '1', now_);
  }
  void Add(const std::string& block) {
    PanelItem item;
    item.number = ++items_;
    item.kind = PanelItemKind::kBlock;
    item.bytes = block;
    station_->Add(item, now_);
  }
  // What the station sends on the bytes given.
  std::string Take(const std::string& bytes) {
    station_->Receive(bytes, now_);
    station_->Tick(now_);
    return station_->TakeBytes();
  }
  // What the station sends once the time given has passed.
  std::string After(PanelMs ms) {
    now_ += ms;
    station_->Tick(now_);
    return station_->TakeBytes();
  }
  std::vector<std::string> Events() {
    std::vector<std::string> lines;
    for (const PanelEvent& event : station_->TakeEvents()) lines.push_back(event.line);
    return lines;
  }

  PanelMs now_ = 1000;
  int items_ = 0;
  std::optional<EspaStation> station_;
  const std::string call_ = EspaBlock('1', {{'1', "550"}, {'2', "CALL ME"}});
  const std::string status_ = EspaBlock('2', {{'1', "550"}, {'7', "3"}});
};

TEST_F(EspaStationTest, SlaveAnswersPollsOfItsOwnAddressOnly) {
  Make(EspaRole::kSlave);
  EXPECT_EQ(After(60000), "");
  EXPECT_EQ(Take("\x04"
                 "3\x05"),
            "");  // another station's poll
  EXPECT_EQ(Take("\x04"
                 "2"),
            "");
  EXPECT_EQ(Take("\x05"), kEot);  // a poll may come in pieces
  EXPECT_TRUE(Events().empty());
}

TEST_F(EspaStationTest, SlaveSelectsThePeerAndSendsItsCallsWhenPolled) {
  Make(EspaRole::kSlave);
  Add(call_);
  Add(status_);
  EXPECT_EQ(After(100), "");  // not its turn before the poll
  EXPECT_EQ(Take("\x04"
                 "2\x05"),
            "1\x05");
  EXPECT_EQ(Take(kAck), call_);
  EXPECT_FALSE(station_->Settled());
  EXPECT_EQ(Take(kAck), status_);  // the next block in the same selection
  EXPECT_EQ(Take(kAck), kEot);
  EXPECT_EQ(Events(), (std::vector<std::string>{"ACK 1", "ACK 2"}));
  EXPECT_TRUE(station_->Settled());
  EXPECT_EQ(Take("\x04"
                 "2\x05"),
            kEot);
}

TEST_F(EspaStationTest, ABlockIsTriedThreeTimesOnNakOrSilence) {
  Make(EspaRole::kSlave);
  Add(call_);
  Take(
      "\x04"
      "2\x05");
  EXPECT_EQ(Take(kAck), call_);
  EXPECT_EQ(Take("1" + kNak), call_);  // a NAK with its reason digit
  EXPECT_EQ(After(kEspaBlockAnswerMs - 1), "");
  EXPECT_EQ(After(1), call_);
  EXPECT_EQ(Take(kNak), kEot);
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "NAK 1");
  EXPECT_EQ(events[2], "NAK 1");
  EXPECT_EQ(events[3], "FAILED 1 NAK");
  EXPECT_TRUE(station_->Settled());
}

TEST_F(EspaStationTest, SlaveTakesTheBlocksOfASelection) {
  Make(EspaRole::kSlave);
  EXPECT_EQ(Take("2\x05"), kAck);  // selected: no EOT before it
  EXPECT_EQ(Take(status_), kAck);
  std::string bad = EspaBlock('2', {{'1', "551"}, {'8', "1"}});
  bad.back() = static_cast<char>(bad.back() ^ 0x10);
  EXPECT_EQ(Take(bad), kNak);
  EXPECT_EQ(Take(EspaBlock('2', {{'1', "551"}, {'8', "1"}})), kAck);
  EXPECT_EQ(Take(kEot), "");
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "STATUS 550 call=3 system=-");
  EXPECT_EQ(events[2], "STATUS 551 call=- system=1");
  EXPECT_EQ(Take("\x04"
                 "2\x05"),
            kEot);  // the master polls again
}

TEST_F(EspaStationTest, MasterPollsWhileIdleAndSelectsRightAfterThePeersEot) {
  Make(EspaRole::kMaster);
  const std::string poll =
      "\x04"
      "2\x05";
  EXPECT_EQ(After(0), poll);
  EXPECT_EQ(Take(kEot), "");
  EXPECT_EQ(After(kEspaPollIntervalMs - 1), "");
  EXPECT_EQ(After(1), poll);
  Add(call_);
  EXPECT_EQ(Take(kEot), "2\x05");  // the line is ours and the last byte sent was no EOT
  EXPECT_EQ(Take(kAck), call_);
  EXPECT_EQ(Take(kAck), kEot);
  EXPECT_EQ(Events(), std::vector<std::string>{"ACK 1"});
  EXPECT_EQ(After(kEspaPollIntervalMs), poll);
}

TEST_F(EspaStationTest, MasterTakesThePeersBlocksAndTakesTheLineBackAfterSilence) {
  Make(EspaRole::kMaster);
  After(0);
  EXPECT_EQ(Take("1\x05"), kAck);  // the polled peer selects us
  EXPECT_EQ(Take(status_), kAck);
  EXPECT_EQ(After(kEspaQuietLineMs - 1), "");
  EXPECT_EQ(After(1), kEot);
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"STATUS 550 call=3 system=-", "LINE line taken back"}));
  EXPECT_EQ(After(0),
            "\x04"
            "2\x05");
  // A peer that sends its block right after the poll, without selecting, is taken too.
  EXPECT_EQ(Take(status_), kAck);
}

TEST_F(EspaStationTest, MasterPollsAgainWhenThePeerIsSilent) {
  Make(EspaRole::kMaster);
  After(0);
  EXPECT_EQ(After(kEspaPollAnswerMs), "");
  EXPECT_EQ(After(0),
            "\x04"
            "2\x05");
  EXPECT_EQ(Events(), std::vector<std::string>{"LINE no answer from station 2"});
  After(kEspaPollAnswerMs);
  After(0);
  EXPECT_TRUE(Events().empty());  // told once, until the peer is heard again
}

TEST_F(EspaStationTest, ACallThatNeverGetsItsTurnFails) {
  Make(EspaRole::kSlave);
  Add(call_);
  EXPECT_EQ(station_->NextTick(), now_ + kEspaTurnMs);
  After(kEspaTurnMs);
  EXPECT_EQ(Events(), std::vector<std::string>{"FAILED 1 no turn"});
  EXPECT_TRUE(station_->Settled());
}

TEST_F(EspaStationTest, RawBytesGoAfterThePollAndTheLineIsGivenBack) {
  Make(EspaRole::kSlave);
  PanelItem raw;
  raw.number = 1;
  raw.bytes =
      "\x01"
      "7\x02"
      "x\x03"
      "q";
  station_->Add(raw, now_);
  EXPECT_EQ(Take("\x04"
                 "2\x05"),
            raw.bytes);
  EXPECT_EQ(Take(kNak), "");
  EXPECT_EQ(After(kEspaRawAnswerMs), kEot);
  EXPECT_EQ(Events(), (std::vector<std::string>{"SENT 1", "LINE the raw bytes answered NAK"}));
}

}  // namespace
