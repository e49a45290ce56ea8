/*
 * Checks LineEditor, which takes one Key at a time into a line of text. It returns a LineAction
 * telling the caller what to show: echo a character, erase one, do nothing, or end the line. The
 * steps in KeysAndWhatTheyShow run in order on one editor, so each expected text builds on the
 * steps before it.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

using namespace kestrani;

namespace {

Key Char(unsigned char c) {
  return {KeyKind::kCharacter, c};
}
const Key kEnter{KeyKind::kEnter, 0};
const Key kBackspace{KeyKind::kBackspace, 0};
const LineAction kNothing{LineActionKind::kNothing, 0};
const LineAction kErase{LineActionKind::kErase, 0};
const LineAction kEnd{LineActionKind::kEnd, 0};
LineAction Echo(unsigned char c) {
  return {LineActionKind::kEcho, c};
}

// Of 300 letters, only the first 254 are stored and echoed. After one backspace, exactly one more
// character fits.
TEST(LineEditor, KeepsAtMost254Characters) {
  LineEditor line;
  int echoed = 0;
  for (int i = 0; i < 300; ++i) {
    if (line.Apply(Char('a' + i % 26)).kind == LineActionKind::kEcho) ++echoed;
  }
  EXPECT_EQ(line.Text().size(), 254u);
  EXPECT_EQ(echoed, 254);
  EXPECT_EQ(line.Apply(kBackspace), kErase);  // room again for one
  EXPECT_EQ(line.Apply(Char('z')), Echo('z'));
  EXPECT_EQ(line.Text().back(), 'z');
}

// Ctrl+Z and the ESC character are neither stored nor echoed. The bell is stored and echoed, but
// backspacing over it gives kNothing because the bell took up no cell. Char(8) acts like the
// Backspace key.
TEST(LineEditor, KeysAndWhatTheyShow) {
  const struct {
    const char* name;
    Key key;
    LineAction action;
    std::string textAfter;
  } steps[] = {
      {"backspace on empty line", kBackspace, kNothing, ""},
      {"letter", Char('a'), Echo('a'), "a"},
      {"ctrl+c is a character", Char(3), Echo(3), "a\x03"},
      {"ctrl+z does nothing", Char(26), kNothing, "a\x03"},
      {"esc character does nothing", Char(27), kNothing, "a\x03"},
      {"key that types nothing", {KeyKind::kNoText, 0}, kNothing, "a\x03"},
      {"backspace erases the last", kBackspace, kErase, "a"},
      {"bell is stored", Char(7), Echo(7), "a\a"},
      {"backspace over bell erases no cell", kBackspace, kNothing, "a"},
      {"backspace character", Char(8), kErase, ""},
      {"umlaut", Char(0xE4), Echo(0xE4), "\xe4"},
      {"enter ends", kEnter, kEnd, "\xe4"},
  };
  LineEditor line;
  for (const auto& step : steps) {
    EXPECT_EQ(line.Apply(step.key), step.action) << step.name;
    EXPECT_EQ(line.Text(), step.textAfter) << step.name;
  }
}

// Each key gets a fresh editor. The ending keys leave the text empty, so the CR and LF characters
// are not stored.
TEST(LineEditor, EndOfInputAndReturnCharactersEndTheLine) {
  for (const Key key : {Key{KeyKind::kEndOfInput, 0}, Char('\r'), Char('\n')}) {
    LineEditor line;
    EXPECT_EQ(line.Apply(key), kEnd);
    EXPECT_EQ(line.Text(), "");
  }
}

}  // namespace
