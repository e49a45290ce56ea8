/*
 * Checks DrawingModel, which turns output bytes into DrawEffects and keeps a cursor inside an area
 * of fixed width and height. The table cases feed bytes through ScreenGrid, which applies each
 * effect, then compare the rows and the model's cursor. The other tests look at the effect lists
 * from Feed and EraseBack directly. They use the four-argument constructor, which starts the
 * cursor at a chosen column and row.
 */
#include "console/drawing_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/console/screen_grid.h"

using namespace kestrani;

namespace {

struct DrawCase {
  const char* name;
  int width;
  int height;
  std::string bytes;
  // Rows past the end of this list must be empty on the screen.
  std::vector<std::string> rows;  // from the top; rows not named are empty
  // The cursor is expected after every byte has been fed, counted from 0.
  int cursorX;
  int cursorY;
};

class DrawingModelScreen : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawingModelScreen, ShowsTheBytesAsTheTableSays) {
  const DrawCase& c = GetParam();
  DrawingModel model(c.width, c.height);
  ScreenGrid screen(c.width, c.height);
  screen.Feed(model, c.bytes);
  for (int y = 0; y < c.height; ++y) {
    const std::string expected = y < static_cast<int>(c.rows.size()) ? c.rows[y] : "";
    EXPECT_EQ(screen.Row(y), expected) << "row " << y;
  }
  EXPECT_EQ(model.CursorX(), c.cursorX);
  EXPECT_EQ(model.CursorY(), c.cursorY);
}

// Backspace, carriage return, line feed and bell are the only controls. Tab, escape, zero and high
// bytes each fill one cell. The cursor wraps as soon as the last column is written, so "ABCD" at
// width 4 ends at (0,1), and a following CR LF leaves row 1 empty. Backspace does not go back
// across a wrap. Line feed keeps the column even when it scrolls. In the last case, "A\nB" puts B
// at (1,1), the next line feed scrolls, so B moves to row 0 and C is drawn at (2,1).
INSTANTIATE_TEST_SUITE_P(
    Bytes, DrawingModelScreen,
    ::testing::Values(
        DrawCase{"BackspaceLetsNextOverwrite", 10, 3, "PQ\bR", {"PR"}, 2, 0},
        DrawCase{"CarriageReturnToRowStart", 10, 3, "PQ\rR", {"RQ"}, 1, 0},
        DrawCase{"LineFeedKeepsColumn", 10, 3, "PQ\nR", {"PQ", "  R"}, 3, 1},
        DrawCase{"BellIsNothing", 10, 3, "P\aQ", {"PQ"}, 2, 0},
        DrawCase{"BackspaceInFirstColumnStays", 10, 3, "\b\bP", {"P"}, 1, 0},
        DrawCase{"TabAndEscapeAreOneCellEach", 10, 3, "A\tB\x1b[C", {"A\tB\x1b[C"}, 6, 0},
        DrawCase{"ZeroAndHighBytesAreCells",
                 10,
                 3,
                 std::string("\0\x80\xff", 3),
                 {std::string("\0\x80\xff", 3)},
                 3,
                 0},
        DrawCase{"WrapAtOnceAfterLastColumn", 4, 3, "ABCD", {"ABCD"}, 0, 1},
        DrawCase{"LineAsWideAsAreaLeavesEmptyRow", 4, 3, "ABCD\r\nE", {"ABCD", "", "E"}, 1, 2},
        DrawCase{"BackspaceAfterWrapStaysInFirstColumn", 4, 3, "ABCD\bE", {"ABCD", "E"}, 1, 1},
        DrawCase{"LongTextContinuesOnNextRow", 4, 3, "ABCDEF", {"ABCD", "EF"}, 2, 1},
        DrawCase{"LineFeedOnBottomRowScrolls", 4, 2, "AB\r\nCD\r\nEF", {"CD", "EF"}, 2, 1},
        DrawCase{"WrapOnBottomRowScrolls", 4, 2, "ABCDEFGHIJ", {"EFGH", "IJ"}, 2, 1},
        DrawCase{"LineFeedKeepsColumnWhenScrolling", 4, 2, "A\nB\nC", {" B", "  C"}, 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// From (3,1) in a 4×2 area, Z fills the last cell. The wrap then moves the cursor to row 2, below
// the area, and the scroll brings it back to row 1, in that order.
TEST(DrawingModel, CellOnLastColumnOfBottomRowWrapsThenScrolls) {
  DrawingModel model(4, 2, 3, 1);
  const DrawEffects effects = model.Feed('Z');
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_EQ(effects[0], (DrawEffect{DrawKind::kCell, 3, 1, 'Z'}));
  EXPECT_EQ(effects[1], (DrawEffect{DrawKind::kWrap, 0, 2}));
  EXPECT_EQ(effects[2], (DrawEffect{DrawKind::kScroll, 0, 1}));
}

// The bell gives no effect. A line feed on bottom row 2 of 3 first moves down to row 3, then
// scrolls back to row 2.
TEST(DrawingModel, EachControlByteHasItsOneEffect) {
  DrawingModel model(10, 3, 5, 1);
  EXPECT_EQ(model.Feed(7).size(), 0u);
  EXPECT_EQ(model.Feed(8)[0], (DrawEffect{DrawKind::kBack, 4, 1}));
  EXPECT_EQ(model.Feed(10)[0], (DrawEffect{DrawKind::kDown, 4, 2}));
  EXPECT_EQ(model.Feed(13)[0], (DrawEffect{DrawKind::kLineStart, 0, 2}));
  const DrawEffects bottom = model.Feed(10);
  ASSERT_EQ(bottom.size(), 2u);
  EXPECT_EQ(bottom[0], (DrawEffect{DrawKind::kDown, 0, 3}));
  EXPECT_EQ(bottom[1], (DrawEffect{DrawKind::kScroll, 0, 2}));
}

// EraseBack moves back one cell and then blanks it. The cursor stays on the blanked cell, so the
// next character overwrites it.
TEST(DrawingModel, EraseBackInRowAndAcrossAWrap) {
  DrawingModel model(4, 3);
  ScreenGrid screen(4, 3);
  screen.Feed(model, "ABCDE");

  const DrawEffects inRow = model.EraseBack();  // E, in the first column of row 1
  ASSERT_EQ(inRow.size(), 2u);
  EXPECT_EQ(inRow[0], (DrawEffect{DrawKind::kBack, 0, 1}));
  EXPECT_EQ(inRow[1], (DrawEffect{DrawKind::kBlank, 0, 1}));
  screen.Apply(inRow);

  const DrawEffects acrossWrap = model.EraseBack();  // D, the last cell of row 0
  ASSERT_EQ(acrossWrap.size(), 2u);
  // Erasing at column 0 after a wrap moves up to the last column of the row above.
  EXPECT_EQ(acrossWrap[0], (DrawEffect{DrawKind::kUpToRowEnd, 3, 0}));
  EXPECT_EQ(acrossWrap[1], (DrawEffect{DrawKind::kBlank, 3, 0}));
  screen.Apply(acrossWrap);

  EXPECT_EQ(screen.Row(0), "ABC");
  EXPECT_EQ(screen.Row(1), "");
  EXPECT_EQ(model.CursorX(), 3);
  EXPECT_EQ(model.CursorY(), 0);

  screen.Feed(model, "X");  // the next character takes the erased cell
  EXPECT_EQ(screen.Row(0), "ABCX");
}

// At the top-left corner there is nothing before the cursor to erase, and the cursor stays where
// it is.
TEST(DrawingModel, EraseBackAtTopLeftDoesNothing) {
  DrawingModel model(4, 3);
  EXPECT_EQ(model.EraseBack().size(), 0u);
  EXPECT_EQ(model.CursorX(), 0);
  EXPECT_EQ(model.CursorY(), 0);
}

}  // namespace
