/*
 * Checks that TerminalRenderer only sends bytes a terminal may take. Printable bytes pass, BS, CR
 * and LF pass as moves, BEL is dropped, other control bytes and high bytes become Unicode glyphs
 * in UTF-8 (0x80 as the euro sign), and a full row wraps with CR LF. EraseBack is tested within a
 * row and across a wrap, and on a plain terminal where it sends no escape. The scenarios feed the
 * same bytes both to the renderer into libvterm and to a second DrawingModel into a ScreenGrid,
 * then compare each row's glyphs and the cursor.
 */
#include "console/terminal_render.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <string>

#include "base/cp1252.h"
#include "console/glyphs.h"
#include "tests/console/screen_grid.h"

using namespace kestrani;

namespace {

// A fresh renderer for each call, so every case starts on an empty screen with the cursor at the
// origin.
std::string Render(int width, int height, const std::string& bytes) {
  TerminalRenderer renderer(DrawingModel(width, height));
  return renderer.Draw(bytes);
}

TEST(TerminalRender, BytesForTheTerminal) {
  const struct {
    std::string bytes;
    std::string terminal;
  } cases[] = {
      {"PQ\bR", "PQ\bR"},
      {"PQ\rR", "PQ\rR"},
      {"PQ\nR", "PQ\nR"},  // LF alone: the terminal keeps the column
      {"P\aQ", "PQ"},
      {"\b", ""},
      {"\x19\x1b\x7f", "\u2193\u2190\u2302"},
      {"\x80\x81\xe4", "\u20AC\uFFFD\u00E4"},
      {"\x1b[2J\x9b"
       "31m",
       "\u2190[2J\u203A31m"},
      {"0123456789AB", "0123456789\r\nAB"},
      {"0123456789\r\n", "0123456789\r\n\r\n"},
  };
  // At width 10 the tenth byte fills the row and wraps it at once, so the data's own CR LF after
  // it gives a second CR LF. A lone BS at column 0 sends nothing.
  for (const auto& c : cases) EXPECT_EQ(Render(10, 3, c.bytes), c.terminal) << c.bytes;
}

// Each byte value alone: glyph bytes in UTF-8 are all 0x80 or above, so only BS, LF and CR may
// come out below 0x20, and 0x7F never may.
TEST(TerminalRender, NoDataByteReachesTheTerminalAsControl) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string out = Render(10, 3, std::string(1, static_cast<char>(byte)));
    for (const char c : out) {
      const auto u = static_cast<unsigned char>(c);
      const bool control = u < 0x20 || u == 0x7F;
      EXPECT_FALSE(control && u != '\b' && u != '\n' && u != '\r') << "byte " << byte;
    }
  }
}

TEST(TerminalRender, EraseBackInRowAndAcrossAWrap) {
  TerminalRenderer renderer(DrawingModel(4, 3));
  renderer.Draw("AB");
  EXPECT_EQ(renderer.EraseBack(), "\b \b");
  renderer.Draw("BCDE");
  EXPECT_EQ(renderer.EraseBack(), "\b \b");  // E, the first column of the next row
  // Erasing D from column 0 of row 1 means going up a row, then CR and three columns right to
  // column 3, a blank over D, and CR and three right again, so that the terminal's cursor ends on
  // column 3 where the model has it.
  EXPECT_EQ(renderer.EraseBack(), "\x1b[A\r\x1b[3C \r\x1b[3C");
}

TEST(TerminalRender, PlainTerminalIsDumbOrUnset) {
  EXPECT_TRUE(IsPlainTerminal(nullptr));
  EXPECT_TRUE(IsPlainTerminal(""));
  EXPECT_TRUE(IsPlainTerminal("dumb"));
  // Only a null, empty or exactly "dumb" TERM counts; "dumb-ish" shows the whole string is
  // compared.
  for (const char* term : {"xterm", "xterm-256color", "linux", "vt100", "screen", "dumb-ish"}) {
    EXPECT_FALSE(IsPlainTerminal(term)) << term;
  }
}

TEST(TerminalRender, PlainEraseBackStaysOnItsRow) {
  TerminalRenderer renderer(DrawingModel(4, 3), true);
  renderer.Draw("ABCDE");
  EXPECT_EQ(renderer.EraseBack(), "\b \b");  // E, the first column of the next row
  EXPECT_EQ(renderer.EraseBack(), "");       // D is on the row above: left shown
  // The refused erase leaves the model's cursor at column 0 of row 1, so the next byte goes out
  // with no move in front of it.
  EXPECT_EQ(renderer.Model().CursorX(), 0);
  EXPECT_EQ(renderer.Model().CursorY(), 1);
  EXPECT_EQ(renderer.Draw("x"), "x");
}

// A real terminal emulator fed with the renderer's bytes shows what the drawing model says.
class VirtualTerminal {
 public:
  // libvterm takes rows before columns; the hard reset starts it blank with the cursor at the
  // origin.
  VirtualTerminal(int width, int height) : vt_(vterm_new(height, width), vterm_free) {
    // UTF-8 input, so that each multi-byte glyph from the renderer fills one cell.
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    vterm_screen_reset(screen_, 1);
  }

  void Write(const std::string& bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

  std::string Row(int y, int width) const {
    std::string row;
    for (int x = 0; x < width; ++x) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
      // An empty cell reports code point 0 and is shown as a space, as the ScreenGrid shows its
      // blank cells.
      AppendUtf8(row, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
    }
    return row;
  }

  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return pos;
  }

 private:
  // The deleter frees the emulator when the test object goes away.
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  VTermScreen* screen_;
};

// Pads the grid's trimmed row back to full width and maps each stored byte through GlyphFor,
// giving text in the same form as VirtualTerminal::Row.
std::string GlyphRow(const ScreenGrid& grid, int y, int width) {
  std::string bytes = grid.Row(y);
  bytes.resize(static_cast<std::size_t>(width), ' ');
  std::string row;
  for (const char c : bytes) AppendUtf8(row, GlyphFor(static_cast<unsigned char>(c)));
  return row;
}

struct Scenario {
  const char* name;
  std::string bytes;
  int erases;  // EraseBack calls after the bytes
  std::string more;
};

class TerminalMatchesModel : public ::testing::TestWithParam<Scenario> {};

// The renderer keeps a model of its own; a second model gets the same bytes and erases and drives
// the grid, and libvterm's screen is checked against that grid.
TEST_P(TerminalMatchesModel, ScreenAndCursor) {
  constexpr int kWidth = 6;
  constexpr int kHeight = 3;
  const Scenario& s = GetParam();
  TerminalRenderer renderer(DrawingModel(kWidth, kHeight));
  DrawingModel model(kWidth, kHeight);
  ScreenGrid grid(kWidth, kHeight);
  VirtualTerminal terminal(kWidth, kHeight);

  // The order is bytes, then the erases, then the bytes in more, so each step starts from the
  // cursor the step before left behind.
  terminal.Write(renderer.Draw(s.bytes));
  grid.Feed(model, s.bytes);
  for (int i = 0; i < s.erases; ++i) {
    terminal.Write(renderer.EraseBack());
    grid.Apply(model.EraseBack());
  }
  terminal.Write(renderer.Draw(s.more));
  grid.Feed(model, s.more);

  for (int y = 0; y < kHeight; ++y) {
    EXPECT_EQ(terminal.Row(y, kWidth), GlyphRow(grid, y, kWidth)) << "row " << y;
  }
  // libvterm counts rows and columns from 0, as the model does.
  EXPECT_EQ(terminal.Cursor().col, model.CursorX());
  EXPECT_EQ(terminal.Cursor().row, model.CursorY());
}

// On a plain terminal no escape byte goes out, and the terminal's cursor is where the
// renderer's model says, so what comes after lands where it should.
TEST_P(TerminalMatchesModel, PlainTerminalGetsNoEscapeAndKeepsTheCursor) {
  constexpr int kWidth = 6;
  constexpr int kHeight = 3;
  const Scenario& s = GetParam();
  TerminalRenderer renderer(DrawingModel(kWidth, kHeight), true);
  VirtualTerminal terminal(kWidth, kHeight);
  std::string out = renderer.Draw(s.bytes);
  for (int i = 0; i < s.erases; ++i) out += renderer.EraseBack();
  out += renderer.Draw(s.more);
  terminal.Write(out);

  // No ESC goes out, and the cursor must still match the renderer's model even where EraseBack
  // refused to cross back over a row.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(terminal.Cursor().col, renderer.Model().CursorX());
  EXPECT_EQ(terminal.Cursor().row, renderer.Model().CursorY());
}

// On the 6 by 3 screen, 21 or 26 bytes are more than its 18 cells, so those scenarios scroll, and
// the erases in the last one cross a wrap on the bottom row.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, TerminalMatchesModel,
    ::testing::Values(Scenario{"ControlBytes", "PQ\bR\r\nPQ\rR\r\nPQ\nR", 0, ""},
                      Scenario{"GlyphsOfControlAndHighBytes", "\x03\x19\x1b[m\xe4\x81", 0, "x"},
                      Scenario{"LineExactlyAsWide", "ABCDEF\r\n", 0, "G"},
                      Scenario{"BackspaceAfterWrap", "ABCDEF\bG", 0, ""},
                      Scenario{"WrapAndScrollAtBottom", "ABCDEFGHIJKLMNOPQRSTU", 0, "\nV"},
                      Scenario{"EraseInRow", "ABC", 2, "x"},
                      Scenario{"EraseAcrossWrap", "ABCDEFG", 2, "xy"},
                      Scenario{"EraseAcrossWrapAtBottom", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 3, "12"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
