// The command line of kestrani-panel: defaults of each role, the calls, and the lines refused.
#include "panel/panel_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrani;
using namespace kestrani::panel;

namespace {

// Reports a refused line as a test failure with the parser's error but carries on, returning
// default options so the checks that follow still run.
PanelOptions Parse(const std::vector<std::string>& arguments) {
  const ParsedPanelCommandLine parsed = ParsePanelCommandLine(arguments);
  EXPECT_TRUE(parsed.options) << parsed.error;
  return parsed.options.value_or(PanelOptions{});
}

// ESPA defaults: the master is station '1' polling peer '2', the slave the reverse, with 8 data
// bits, no parity and a 1000 ms linger. A slave's --station changes only its own address. TAP on a
// device defaults to 7 data bits, even parity and 230-byte blocks, and --line "19200 8N2" sets
// rate, data bits, parity and stop bits together.
TEST(PanelOptionsTest, TheRolesHaveTheirAddressesAndLines) {
  PanelOptions o = Parse({"--espa", "master", "--pty", "/tmp/x"});
  EXPECT_EQ(o.protocol, PanelProtocol::kEspa);
  EXPECT_EQ(o.role, EspaRole::kMaster);
  EXPECT_EQ(o.station, '1');
  EXPECT_EQ(o.peer, '2');
  EXPECT_EQ(o.lineKind, PanelLineKind::kPty);
  EXPECT_EQ(o.lineTarget, "/tmp/x");
  EXPECT_EQ(o.serial.dataBits, 8);
  EXPECT_EQ(o.serial.parity, 'N');
  EXPECT_EQ(o.lingerMs, 1000);
  EXPECT_FALSE(o.trace);

  o = Parse({"--espa", "slave", "--device", "/dev/ttyS0"});
  EXPECT_EQ(o.station, '2');
  EXPECT_EQ(o.peer, '1');
  o = Parse({"--espa", "slave", "--station", "5", "--device", "/dev/ttyS0"});
  EXPECT_EQ(o.station, '5');
  EXPECT_EQ(o.peer, '1');

  o = Parse({"--tap", "--connect", "127.0.0.1:9000", "--password", "abc", "--block-bytes", "20",
             "--bad-checksum", "2", "--linger", "0", "--trace"});
  EXPECT_EQ(o.protocol, PanelProtocol::kTap);
  EXPECT_EQ(o.lineKind, PanelLineKind::kConnect);
  EXPECT_EQ(o.password, "abc");
  EXPECT_EQ(o.blockBytes, 20u);
  EXPECT_EQ(o.badChecksumBlock, 2);
  EXPECT_EQ(o.lingerMs, 0);
  EXPECT_TRUE(o.trace);

  o = Parse({"--tap", "--device", "/dev/ttyUSB0"});
  EXPECT_EQ(o.blockBytes, 230u);
  EXPECT_EQ(o.serial.dataBits, 7);
  EXPECT_EQ(o.serial.parity, 'E');
  o = Parse({"--tap", "--device", "/dev/ttyUSB0", "--line", "19200 8N2"});
  EXPECT_EQ(o.serial.rate, 19200u);
  EXPECT_EQ(o.serial.dataBits, 8);
  EXPECT_EQ(o.serial.parity, 'N');
  EXPECT_EQ(o.serial.stopBits, 2);
}

// Call words may come before, between or after the options. They are numbered from 1 in the order
// given on the whole line, whatever their kind.
TEST(PanelOptionsTest, CallsAreNumberedInTheOrderGiven) {
  const PanelOptions o =
      Parse({"call 550 -- one", "--espa", "slave", "--pty", "/tmp/x", "status 550", "raw 04"});
  ASSERT_EQ(o.calls.size(), 3u);
  EXPECT_EQ(o.calls[0].number, 1);
  EXPECT_EQ(o.calls[1].number, 2);
  EXPECT_EQ(o.calls[2].number, 3);
  EXPECT_EQ(o.calls[2].kind, PanelItemKind::kRaw);
}

// Each line must give neither options nor help, and must give a non-empty error. Among them:
// --block-bytes must be 1 to 230, --line is for a serial line and needs both a rate and a frame,
// each option may appear once and needs its value, and an ESPA call word is refused under --tap.
TEST(PanelOptionsTest, BadCommandLinesAreRefused) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"--pty", "/tmp/x"},   // no protocol
      {"--espa", "master"},  // no line
      {"--espa", "boss", "--pty", "/tmp/x"},
      {"--espa", "master", "--tap", "--pty", "/tmp/x"},
      {"--espa", "master", "--pty", "/tmp/x", "--device", "/dev/ttyS0"},
      {"--espa", "master", "--connect", "127.0.0.1:1"},  // TCP is for TAP
      {"--espa", "master", "--pty", "/tmp/x", "--password", "x"},
      {"--espa", "master", "--pty", "/tmp/x", "--station", "2"},  // the peer's address
      {"--espa", "master", "--pty", "/tmp/x", "--station", "12"},
      {"--espa", "master", "--pty", "/tmp/x", "--peer", "A"},
      {"--tap", "--pty", "/tmp/x", "--station", "1"},
      {"--tap", "--pty", "/tmp/x", "--password", "seven77"},
      {"--tap", "--pty", "/tmp/x", "--block-bytes", "0"},
      {"--tap", "--pty", "/tmp/x", "--block-bytes", "231"},
      {"--tap", "--pty", "/tmp/x", "--bad-checksum", "0"},
      {"--tap", "--connect", "127.0.0.1:1", "--line", "9600 7E1"},
      {"--tap", "--pty", "/tmp/x", "--line", "9600"},
      {"--tap", "--pty", "/tmp/x", "--line", "9601 7E1"},
      {"--tap", "--pty", "/tmp/x", "--line", "9600 6E1"},
      {"--tap", "--pty", "/tmp/x", "--line", "9600 7X1"},
      {"--tap", "--pty", "/tmp/x", "--linger", "-1"},
      {"--tap", "--pty", "/tmp/x", "--linger"},
      {"--tap", "--pty", "/tmp/x", "--linger", "1", "--linger", "2"},
      {"--tap", "--pty", "/tmp/x", "--loud"},
      {"--tap", "--pty", "/tmp/x", "call 550 -- an ESPA call"},
      {"--espa", "slave", "--pty", "/tmp/x", "call 550 p=9 -- x"},
  };
  for (const std::vector<std::string>& line : lines) {
    const ParsedPanelCommandLine parsed = ParsePanelCommandLine(line);
    std::string shown;
    // The words are joined with spaces so a failure shows which line was wrongly accepted.
    for (const std::string& word : line) shown += word + ' ';
    EXPECT_FALSE(parsed.options) << shown;
    EXPECT_FALSE(parsed.help) << shown;
    EXPECT_FALSE(parsed.error.empty()) << shown;
  }
}

// A help option gives help even when the rest of the line is incomplete, as "--tap" with no line
// is.
TEST(PanelOptionsTest, HelpWins) {
  EXPECT_TRUE(ParsePanelCommandLine({"--tap", "-h"}).help);
  EXPECT_TRUE(ParsePanelCommandLine({"--help"}).help);
}

}  // namespace
