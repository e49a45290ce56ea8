/*
 * Checks ParseSimCommandLine. An accepted command line gives a ParsedCommandLine with options set;
 * a help request sets help; anything else gives an error text and no options. The tests pin the
 * defaults, the hex decoding of --reply chunks, how --airtime interacts with --delay, the order of
 * --print-airtime frames, and which combinations are refused.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

using namespace kestrani;

namespace {

TEST(ParseSimCommandLine, TakesTheDocumentedOptions) {
  const ParsedCommandLine defaults = ParseSimCommandLine({});
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->answer, AnswerKind::kVerdict);
  EXPECT_EQ(defaults.options->delayMs, 20);
  EXPECT_EQ(defaults.options->gapMs, 100);
  EXPECT_FALSE(defaults.options->once);

  const ParsedCommandLine scripted =
      ParseSimCommandLine({"--reply", "41", "--once", "--reply", "194F4b", "--gap", "0", "--delay",
                           "250", "--log", "/tmp/frame.log", "--link", "/tmp/com6"});
  ASSERT_TRUE(scripted.options) << scripted.error;
  EXPECT_EQ(scripted.options->answer, AnswerKind::kScripted);
  // Hex digits of either case decode to bytes, one chunk per --reply in the order given. The
  // --once placed between them does not split the list.
  EXPECT_EQ(scripted.options->replyChunks, (std::vector<std::string>{"A", "\x19OK"}));
  EXPECT_EQ(scripted.options->gapMs, 0);
  EXPECT_EQ(scripted.options->delayMs, 250);
  EXPECT_TRUE(scripted.options->once);
  EXPECT_EQ(scripted.options->logPath, "/tmp/frame.log");
  EXPECT_EQ(scripted.options->linkPath, "/tmp/com6");

  const ParsedCommandLine silent = ParseSimCommandLine({"--silent"});
  ASSERT_TRUE(silent.options);
  EXPECT_EQ(silent.options->answer, AnswerKind::kSilent);

  const ParsedCommandLine flood = ParseSimCommandLine({"--flood", "5000"});
  ASSERT_TRUE(flood.options);
  EXPECT_EQ(flood.options->answer, AnswerKind::kFlood);
  EXPECT_EQ(flood.options->floodBytes, 5000u);

  // --help is reported even when other options come with it.
  EXPECT_TRUE(ParseSimCommandLine({"--once", "--help"}).help);
  EXPECT_EQ(defaults.options->airtimeBitRate, 0u);
}

TEST(ParseSimCommandLine, AnAirtimeReplacesTheDefaultDelayAndAddsToAGivenOne) {
  for (const char* rate : {"512", "1200", "2400"}) {
    const ParsedCommandLine parsed = ParseSimCommandLine({"--airtime", rate});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->airtimeBitRate, std::stoul(rate));
    // An airtime given alone sets the delay to 0, leaving the airtime as the only wait before
    // answering.
    EXPECT_EQ(parsed.options->delayMs, 0) << rate;
  }
  const ParsedCommandLine both = ParseSimCommandLine({"--delay", "30", "--airtime", "1200"});
  ASSERT_TRUE(both.options) << both.error;
  EXPECT_EQ(both.options->airtimeBitRate, 1200u);
  // An explicit --delay given before --airtime is kept alongside the bit rate.
  EXPECT_EQ(both.options->delayMs, 30);
  const ParsedCommandLine logNamedDelay =
      ParseSimCommandLine({"--log", "--delay", "--airtime", "512"});
  ASSERT_TRUE(logNamedDelay.options) << logNamedDelay.error;
  EXPECT_EQ(logNamedDelay.options->delayMs, 0) << "a value is not an option";
}

TEST(ParseSimCommandLine, PrintAirtimeTakesWellFormedFramesInOrder) {
  const ParsedCommandLine parsed =
      ParseSimCommandLine({"--print-airtime", "1952313233343536378a18", "--airtime", "512",
                           "--print-airtime", "1952303030303030388A58595A18"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->airtimeBitRate, 512u);
  // Frames are decoded from hex and kept in command-line order, whether --print-airtime comes
  // before or after --airtime.
  EXPECT_EQ(parsed.options->airtimeFrames,
            (std::vector<std::string>{"\x19R1234567\x8a\x18", "\x19R0000008\x8aXYZ\x18"}));
}

TEST(ParseSimCommandLine, RefusesBadCommandLines) {
  // Each case must give no options, no help and a non-empty error. The cases cover bad or missing
  // values, answer kinds that conflict, bit rates such as 0, 600 and 9600, and --print-airtime
  // frames that are absent, malformed or have no bit rate.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"6"},
      {"--reply"},
      {"--reply", ""},
      {"--reply", "4"},
      {"--reply", "4g"},
      {"--reply", "0x19"},
      {"--delay", "-1"},
      {"--delay", "1.5"},
      {"--gap", ""},
      {"--gap", "99999999999"},
      {"--flood", "0"},
      {"--flood", "many"},
      {"--log", ""},
      {"--link"},
      {"--silent", "--reply", "41"},
      {"--silent", "--flood", "10"},
      {"--reply", "41", "--flood", "10"},
      {"--airtime"},
      {"--airtime", "9600"},
      {"--airtime", "600"},
      {"--airtime", "0"},
      {"--airtime", "1200bps"},
      {"--airtime", "1200", "--print-airtime"},
      {"--airtime", "1200", "--print-airtime", "19"},
      {"--airtime", "1200", "--print-airtime", "19523132333435368a18"},  // six digits
      {"--print-airtime", "1952313233343536378a4e6963652018"},           // no bit rate
  };
  for (const auto& arguments : cases) {
    const ParsedCommandLine parsed = ParseSimCommandLine(arguments);
    EXPECT_FALSE(parsed.options) << testing::PrintToString(arguments);
    EXPECT_FALSE(parsed.help);
    EXPECT_FALSE(parsed.error.empty());
  }
}

}  // namespace
