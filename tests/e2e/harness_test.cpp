// The harness against the shell and small system programs: what it reads back must be what a
// terminal shows, or the end-to-end tests would judge the program by a wrong screen.

#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <fstream>

namespace e2e {
namespace {

const std::string kShell = "/bin/sh";

// Each test's program is a one-line shell script, passed to sh as the argument of -c.
std::vector<std::string> Script(const std::string& text) {
  return {"-c", text};
}

TEST(TerminalTest, ShowsRowsCursorAndExitStatus) {
  // The two trailing spaces of "two  " are dropped from usedRows() but still move the cursor, so
  // it ends at row 1, column 5 (both zero-based), and usedRows() lists only the two rows that have
  // text.
  Terminal term(kShell, Script("printf 'one\\r\\ntwo  '; exit 3"));
  ASSERT_TRUE(term.started());
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(term.exitStatus(), 3);
  EXPECT_EQ(term.usedRows(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(term.cursor(), (CursorPosition{1, 5}));
  EXPECT_EQ(term.rows().size(), 24u);
}

// With output processing off, LF keeps the column (libvterm's default), as the program expects.
TEST(TerminalTest, LineFeedKeepsTheColumnWhenOutputProcessingIsOff) {
  // With -opost a bare LF only moves down: "cd" starts under column 2, giving "  cd". The
  // backspace then lets "y" overwrite "x".
  Terminal term(kShell, Script(R"(stty -opost; printf 'ab\ncd\r\nx\by')"));
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(term.usedRows(), (std::vector<std::string>{"ab", "  cd", "y"}));
}

TEST(TerminalTest, ReadsUtf8CellsAndTheSize) {
  TerminalOptions options;
  options.rows = 5;
  options.cols = 20;
  // printf ends without a newline, so the "5 20" from stty lands on the same row. This shows that
  // multi-byte cells are decoded and the pseudo-terminal got the chosen size.
  Terminal term(kShell, Script("printf 'Grüße ♥ €'; stty size"), options);
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(term.row(0), "Grüße ♥ €5 20");
}

TEST(TerminalTest, KeepsRowsThatScrollOffTheTop) {
  // Thirty lines, each ending in a newline, need 31 rows. On 24 rows that pushes 1 to 7 off the
  // top and leaves 8 to 30 on rows 0 to 22.
  Terminal term(kShell, Script("i=1; while [ $i -le 30 ]; do echo $i; i=$((i+1)); done"));
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(term.scrolledOff(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(term.row(0), "8");
  EXPECT_EQ(term.row(22), "30");
}

TEST(TerminalTest, TypedKeysReachTheProgram) {
  Terminal term(kShell, Script("printf 'name? '; read name; echo \"got $name\""));
  ASSERT_TRUE(term.waitForText("name?"));
  // DEL is the line discipline's erase key, so "abc", DEL, "d" arrives as "abd". The literal is
  // split because "\x7fd" would read the d as a further hex digit.
  term.type(
      "abc\x7f"
      "d\r");
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(term.usedRows(), (std::vector<std::string>{"name? abd", "got abd"}));
}

TEST(TerminalTest, TypeAheadIsQueuedUnseenBeforeTheStart) {
  TerminalOptions options;
  options.typeAhead = "q";
  // head reads exactly the one queued byte. The screen shows only "[q]", so the type-ahead was not
  // echoed.
  Terminal term(kShell, Script("printf '[%s]' \"$(head -c 1)\""), options);
  ASSERT_TRUE(term.started());
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(term.usedRows(), (std::vector<std::string>{"[q]"}));
}

TEST(TerminalTest, EnvironmentHasLangAndTheExtraVariables) {
  TerminalOptions options;
  options.env = {{"KESTRANI_COM6", "/dev/null"}};
  // KESTRANI_COM7 is unset and expands to nothing between the bars.
  Terminal term(kShell, Script("echo \"$LANG|$KESTRANI_COM6|$KESTRANI_COM7|$TERM\""), options);
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(term.row(0), "C.UTF-8|/dev/null||xterm");
}

TEST(TerminalTest, SettingsComparisonSeesAChangeLeftBehind) {
  // Turning echo off and back on restores the start, while raw is left in place and must be seen
  // as a change.
  Terminal untouched(kShell, Script("stty -echo; stty echo"));
  ASSERT_TRUE(untouched.waitForExit());
  EXPECT_TRUE(SameSettings(untouched.settingsBefore(), untouched.settingsNow()));

  Terminal changed(kShell, Script("stty raw"));
  ASSERT_TRUE(changed.waitForExit());
  EXPECT_FALSE(SameSettings(changed.settingsBefore(), changed.settingsNow()));
}

TEST(TerminalTest, WaitFailureShowsTheScreen) {
  Terminal term(kShell, Script("echo shown"));
  const auto result = term.waitForText("never", Duration{200});
  EXPECT_FALSE(result);
  // The failure message holds the screen, each row shown after its number and a bar.
  EXPECT_NE(std::string(result.message()).find(" 0 |shown"), std::string::npos) << result.message();
}

TEST(PipedRunTest, GivesTheExactBytesAndStatus) {
  // The expected bytes are built with an explicit length of 6, because a C string would stop at
  // the NUL that printf writes.
  const auto result = RunPiped(kShell, Script(R"(printf 'a\r\nb\0c'; echo err >&2; exit 4)"));
  EXPECT_EQ(result.output, std::string("a\r\nb\0c", 6));
  EXPECT_EQ(result.errors, "err\n");
  EXPECT_EQ(result.status, 4);
}

TEST(PipedRunTest, StandardInputIsTheGivenBytesOrNothing) {
  PipedOptions options;
  options.input = "xyz";
  EXPECT_EQ(RunPiped("/bin/cat", {}, options).output, "xyz");
  // Without input, cat sees end of file at once and exits with status 0.
  const auto empty = RunPiped("/bin/cat", {});
  EXPECT_EQ(empty.output, "");
  EXPECT_EQ(empty.status, 0);
}

TEST(PipedRunTest, StopsAProgramAtTheDeadline) {
  PipedOptions options;
  options.timeout = Duration{200};
  const auto result = RunPiped("/bin/sleep", {"5"}, options);
  EXPECT_TRUE(result.timedOut);
  // The run reports a program stopped by signal 15 as 128 + 15.
  EXPECT_EQ(result.status, 128 + 15);
}

TEST(OpenWatchTest, SeesAnOpen) {
  TempDir dir;
  const std::string path = dir.file("port");
  std::ofstream(path) << "x";
  // The watch starts after the file is written, so only cat's open during the run counts.
  OpenWatch watch(path);
  ASSERT_TRUE(watch.watching());
  EXPECT_FALSE(watch.opened());
  RunPiped("/bin/cat", {path});
  EXPECT_TRUE(watch.opened());
}

}  // namespace
}  // namespace e2e
