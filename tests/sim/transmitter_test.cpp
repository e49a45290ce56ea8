// The service on a line of the test's own, in a thread beside the test.
#include "sim/transmitter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "tests/sim/sim_line.h"

using namespace kestrani;

using namespace std::chrono_literals;

namespace {

class ServedLine : public ::testing::Test {
 protected:
  // Opens a pseudo-terminal and the test's own port on its device. A failed open stops the test
  // before any service thread starts.
  void SetUp() override {
    std::string error;
    line_ = PseudoTerminal::Open(error);
    ASSERT_TRUE(line_) << error;
    port_ = OpenDevice(line_->DevicePath());
    ASSERT_TRUE(port_.Valid());
  }

  void Serve(const SimOptions& options) {
    // options is copied into the lambda, so it outlives the caller's local. line_, stop_ and
    // report_ are reached through this and live as long as the fixture.
    service_ = std::thread([this, options] { ServeLine(*line_, options, stop_, report_); });
  }

  std::string StopAndReport() {
    // Stopping first and then joining means the report is read only after the service thread has
    // finished writing it. TearDown calls this again; a thread already joined is not joined twice.
    stop_.Request();
    if (service_.joinable()) service_.join();
    return report_.str();
  }

  void TearDown() override { StopAndReport(); }

  std::optional<PseudoTerminal> line_;
  UniqueFd port_;
  StopRequest stop_;
  std::ostringstream report_;
  std::thread service_;
};

TEST_F(ServedLine, AnswersEachFrameByItsVerdictAndReportsIt) {
  Serve(SimOptions{});
  ASSERT_TRUE(WriteAll(port_.Get(),
                       "\x19R123456\x8a"
                       "bad\x18"));
  // A frame with a six-digit address gets the 0x19 ER reply, and the frame that follows is still
  // served.
  EXPECT_EQ(ReadBytes(port_.Get(), 3, 2s),
            "\x19"
            "ER");
  ASSERT_TRUE(WriteAll(port_.Get(),
                       "\x19R7654321\x8a"
                       "good\x18"));
  EXPECT_EQ(ReadBytes(port_.Get(), 3, 2s), "\x19OK");
  // The report holds one block per frame, in the order the frames came, each block ending with the
  // reply bytes in hex.
  EXPECT_EQ(StopAndReport(),
            "frame: 19 52 31 32 33 34 35 36 8a 62 61 64 18\n"
            "malformed: address field not 7 digits\n"
            "reply: 19 45 52\n"
            "frame: 19 52 37 36 35 34 33 32 31 8a 67 6f 6f 64 18\n"
            "address: 7654321\n"
            "message: \"good\"\n"
            "reply: 19 4f 4b\n");
}

TEST_F(ServedLine, AFrameLeftUnendedIsJudgedOnceTheLineGoesQuiet) {
  Serve(SimOptions{});
  ASSERT_TRUE(WriteAll(port_.Get(), "\x19R1234567\x8aHi"));
  // No end byte ever comes, so the service judges the partial frame only after the line has stayed
  // quiet; the 3 s wait allows for that quiet period.
  EXPECT_EQ(ReadBytes(port_.Get(), 3, 3s),
            "\x19"
            "ER");
  EXPECT_NE(StopAndReport().find("malformed: no end byte 0x18\n"), std::string::npos);
}

TEST_F(ServedLine, StaleBytesLeftInThePortAreDroppedBeforeTheNextAnswer) {
  SimOptions options;
  options.answer = AnswerKind::kScripted;
  options.replyChunks = {"stale"};
  Serve(options);
  ASSERT_TRUE(WriteAll(port_.Get(), "\x19R1234567\x8a\x18"));
  // Only one of the five reply bytes is read; the other four stay waiting in the port.
  ASSERT_EQ(ReadBytes(port_.Get(), 1, 2s), "s");  // the program reads one byte and goes away
  ASSERT_TRUE(WriteAll(port_.Get(), "\x19R1234567\x8a\x18"));  // the next run's frame
  // Gives the service time to answer the second frame before the port is read.
  std::this_thread::sleep_for(200ms);
  // Asking for six bytes but getting just the five of one answer shows that the four stale bytes
  // of the first answer were dropped.
  EXPECT_EQ(ReadBytes(port_.Get(), 6, 500ms), "stale") << "only the new answer waits";
}

TEST_F(ServedLine, WithAnAirtimeAPageIsAnsweredOnlyOnceItWouldBeOnAir) {
  SimOptions options;
  options.airtimeBitRate = 2400;
  options.delayMs = 0;
  Serve(options);
  const auto timed = [this](const std::string& frame) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WriteAll(port_.Get(), frame));
    EXPECT_EQ(ReadBytes(port_.Get(), 3, 3s).size(), 3u);
    return std::chrono::steady_clock::now() - start;
  };
  // One batch at 2400 bit/s is 467 ms; 80 characters from frame 7 need three, 920 ms.
  const auto shortPage = timed("\x19R0000008\x8aHi\x18");
  EXPECT_GE(shortPage, 460ms);
  EXPECT_LT(shortPage, 800ms);
  const auto longPage = timed("\x19R0000015\x8a" + std::string(80, 'x') + "\x18");
  EXPECT_GE(longPage, 910ms);
  EXPECT_LT(longPage, 1300ms);
  EXPECT_LT(timed("\x19R15\x8a\x18"), 300ms) << "a malformed frame goes on no air";
}

TEST_F(ServedLine, AFloodThatNobodyReadsGivesUpInsteadOfBlocking) {
  SimOptions options;
  options.answer = AnswerKind::kFlood;
  // 1 << 20 bytes, so once the test stops reading after ten bytes the writer stalls long before it
  // finishes.
  options.floodBytes = 1u << 20;
  options.once = true;
  Serve(options);
  ASSERT_TRUE(WriteAll(port_.Get(), "\x19R1234567\x8a\x18"));
  EXPECT_EQ(ReadSome(port_.Get(), 2s, 10), "xxxxxxxxxx");
  service_.join();  // ends by itself: the flood stalls, and the unread rest is not waited for long
  const std::string report = report_.str();
  EXPECT_NE(report.find("flood: "), std::string::npos) << report;
  // 1048576 is 1 << 20, the full size the report names next to the part actually sent.
  EXPECT_NE(report.find("of 1048576 bytes)"), std::string::npos) << report;
}

}  // namespace
