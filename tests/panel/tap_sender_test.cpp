// Sessions of the TAP sender against a terminal played byte for byte, on a clock of the test's
// own: logon, pages in one and in several blocks, NAK, RS, a corrupted block, time-outs, the end.
#include "panel/tap_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/tap_block.h"

using namespace kestrani;
using namespace kestrani::panel;

namespace {

// The logon with an empty password, as the default TapSettings give; with password "secret" it
// becomes "\x1bPG1secret\r".
const std::string kLogon = "\x1bPG1\r";
const std::string kAckLine = "\x06\r";
const std::string kNakLine = "\x15\r";
const std::string kGoAhead = "\x1b[p\r";

// The test owns the clock: now_ starts at 1000 and moves only through After. Take feeds bytes and
// ticks at the same instant; After moves the clock and ticks. Both return the bytes the sender
// queued in the meantime.
class TapSenderTest : public ::testing::Test {
 protected:
  // Every other helper dereferences sender_, so Make must be called first in each test.
  void Make(const TapSettings& settings = {}) { sender_.emplace(settings, now_); }
  void Page(const std::string& id, const std::string& text) {
    PanelItem item;
    // Pages are numbered from 1 in the order they are added, matching the numbers in events such
    // as "ACK 1".
    item.number = ++items_;
    item.kind = PanelItemKind::kPage;
    item.pagerId = id;
    item.text = text;
    sender_->Add(item, now_);
  }
  std::string Take(const std::string& bytes) {
    sender_->Receive(bytes, now_);
    sender_->Tick(now_);
    return sender_->TakeBytes();
  }
  std::string After(PanelMs ms) {
    now_ += ms;
    sender_->Tick(now_);
    return sender_->TakeBytes();
  }
  std::vector<std::string> Events() {
    std::vector<std::string> lines;
    for (const PanelEvent& event : sender_->TakeEvents()) lines.push_back(event.line);
    return lines;
  }
  // Wakes the terminal up and logs on, up to the go-ahead.
  void LogOn() {
    ASSERT_EQ(After(0), "\r");
    ASSERT_EQ(Take("ID="), kLogon);
    ASSERT_EQ(Take("110 1.8\r" + kAckLine), "");
    Events();
  }

  PanelMs now_ = 1000;
  int items_ = 0;
  std::optional<TapSender> sender_;
};

// The page stays unsettled until its ACK. The code line before the ACK becomes a CODE event. After
// Finish sends EOT CR, the sender is finished only once the terminal's ESC EOT goodbye arrives.
TEST_F(TapSenderTest, LogsOnAndSendsAPage) {
  Make();
  Page("123", "ABC");
  LogOn();
  EXPECT_EQ(Take(kGoAhead),
            "\x02"
            "123\r"
            "ABC\r\x03"
            "17;\r");
  EXPECT_FALSE(sender_->Settled());
  EXPECT_EQ(Take("211 Page sent\r" + kAckLine), "");
  EXPECT_EQ(Events(), (std::vector<std::string>{"CODE 211 Page sent", "ACK 1"}));
  EXPECT_TRUE(sender_->Settled());
  sender_->Finish(now_);
  EXPECT_EQ(sender_->TakeBytes(), "\x04\r");
  EXPECT_FALSE(sender_->Finished());
  Take("115 Goodbye\r\x1b\x04\r");
  EXPECT_TRUE(sender_->Finished());
}

// Wake-up CRs go out at 0, kTapWakeUpMs and 2 × kTapWakeUpMs. At the fourth interval, no CR is
// sent and the session fails its page.
TEST_F(TapSenderTest, WakesTheTerminalUpThreeTimesThenGivesUp) {
  Make();
  Page("1", "x");
  EXPECT_EQ(After(0), "\r");
  EXPECT_EQ(After(kTapWakeUpMs - 1), "");
  EXPECT_EQ(After(1), "\r");
  EXPECT_EQ(After(kTapWakeUpMs), "\r");
  EXPECT_EQ(After(kTapWakeUpMs), "");
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"LINE no ID= from the terminal", "FAILED 1 no logon"}));
  EXPECT_TRUE(sender_->Finished());
}

// A NAK to the logon brings the logon again, and a second ID= prompt does not. ESC EOT refuses the
// logon, and from then on each added page fails at once with the same reason.
TEST_F(TapSenderTest, TheLogonIsSentAgainOnNakAndRefusedOnEscEot) {
  TapSettings settings;
  settings.password = "secret";
  Make(settings);
  Page("1", "x");
  After(0);
  EXPECT_EQ(Take("ID="), "\x1bPG1secret\r");
  EXPECT_EQ(Take(kNakLine), "\x1bPG1secret\r");
  EXPECT_EQ(Take("ID="), "");  // a prompt for a second CR is no reason to log on twice
  EXPECT_EQ(Take("\x1b\x04\r"), "");
  EXPECT_EQ(Events(), (std::vector<std::string>{"LOGON refused", "FAILED 1 logon refused"}));
  Page("2", "y");  // the session is over: a later call fails at once
  EXPECT_EQ(Events(), std::vector<std::string>{"FAILED 2 logon refused"});
}

// The block numbered by badChecksumBlock is corrupted on its first sending only, and the NAK
// brings the correct frame. The first block's ACK gives no event: the page has one ACK event, for
// its last block.
TEST_F(TapSenderTest, ALongPageGoesInBlocksAndANakedBlockIsSentAgain) {
  TapSettings settings;
  settings.blockBytes = 3;
  settings.badChecksumBlock = 2;
  Make(settings);
  Page("1", "ABCDE");
  LogOn();
  const std::vector<std::string> blocks = TapPageBlocks("1", "ABCDE", 3);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(Take(kGoAhead), TapFramed(blocks[0], false));
  EXPECT_EQ(Take(kAckLine), TapFramed(blocks[1], true));  // the second block, once corrupted
  EXPECT_EQ(Take("514 Checksum error\r" + kNakLine), TapFramed(blocks[1], false));
  EXPECT_EQ(Take(kAckLine), "");
  EXPECT_EQ(Events(), (std::vector<std::string>{"CODE 514 Checksum error", "NAK 1", "ACK 1"}));
}

// RS refuses the page being sent and moves on to the next. A code line just before it is named in
// the REFUSED event, and "-" stands for none. The third page, left unanswered for
// kTapBlockAnswerMs, fails with a timeout.
TEST_F(TapSenderTest, RsRefusesThePageWithTheCodeBeforeIt) {
  Make();
  Page("999", "x");
  Page("998", "y");
  Page("997", "z");
  LogOn();
  Take(kGoAhead);
  EXPECT_EQ(Take("511 Unknown pager id\r\x1e\r"),
            TapFramed(TapPageBlocks("998", "y", 230)[0], false));
  EXPECT_EQ(Take("\x1e\r"), TapFramed(TapPageBlocks("997", "z", 230)[0], false));
  EXPECT_EQ(After(kTapBlockAnswerMs), "");
  EXPECT_EQ(Events(), (std::vector<std::string>{"CODE 511 Unknown pager id", "REFUSED 1 511",
                                                "REFUSED 2 -", "FAILED 3 timeout"}));
}

// The third NAK for the same block fails the page with "checksum" and brings the next page instead
// of a resend. The terminal's ESC EOT then fails every page left with "hang-up".
TEST_F(TapSenderTest, ThreeNaksFailThePageAndAHangUpFailsTheRest) {
  Make();
  Page("1", "x");
  Page("2", "y");
  Page("3", "z");
  LogOn();
  Take(kGoAhead);
  Take(kNakLine);
  Take(kNakLine);
  EXPECT_EQ(Take(kNakLine), TapFramed(TapPageBlocks("2", "y", 230)[0], false));
  Take("\x1b\x04\r");
  EXPECT_EQ(Events(), (std::vector<std::string>{"NAK 1", "NAK 1", "NAK 1", "FAILED 1 checksum",
                                                "LINE the terminal hung up", "FAILED 2 hang-up",
                                                "FAILED 3 hang-up"}));
  EXPECT_TRUE(sender_->Finished());
}

// A 100000-byte line gives one CODE event cut to kTapLongestLine characters.
TEST_F(TapSenderTest, IncomingLinesStayBounded) {
  Make();
  LogOn();
  Take(std::string(100000, 'x') + "\r");
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].size(), std::string("CODE ").size() + kTapLongestLine);
}

}  // namespace
