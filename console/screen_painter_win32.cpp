/*
 * Reads the visible console window, its colours and the cursor into a drawing model, then carries
 * out the model's effects with console calls. Cells gather into one run while they sit side by
 * side on a row, and each run is written with one character call and one colour call. Cursor moves
 * change only the model; the destructor writes the last run and then puts the console cursor where
 * the model has it.
 */
#include "console/screen_painter_win32.h"

namespace kestrani {

std::optional<ScreenArea> ReadScreenArea(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return std::nullopt;
  ScreenArea area;
  area.window = info.srWindow;
  area.attributes = info.wAttributes;
  // Model coordinates are relative to the window: a window with Left 0 and Right 119 is 120 wide,
  // and a cursor on buffer row 300 with Top 290 sits on model row 10.
  area.model = DrawingModel(
      info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1,
      info.dwCursorPosition.X - info.srWindow.Left, info.dwCursorPosition.Y - info.srWindow.Top);
  return area;
}

ScreenPainter::~ScreenPainter() {
  FlushCells();
  const DrawingModel& model = area_.model;
  SetConsoleCursorPosition(output_, At(model.CursorX(), model.CursorY()));
}

void ScreenPainter::Apply(const DrawEffects& effects) {
  for (const DrawEffect& effect : effects) Apply(effect);
}

void ScreenPainter::Apply(const DrawEffect& effect) {
  switch (effect.kind) {
    case DrawKind::kCell:
      AddCell(effect.x, effect.y, effect.byte);
      break;
    case DrawKind::kBlank:
      AddCell(effect.x, effect.y, ' ');
      break;
    case DrawKind::kScroll:
      // The pending run is written before the scroll, so cells meant for rows above the scroll
      // move up with them.
      FlushCells();
      ScrollUp();
      break;
    case DrawKind::kBack:
    case DrawKind::kDown:
    case DrawKind::kLineStart:
    case DrawKind::kWrap:
    case DrawKind::kUpToRowEnd:
      break;  // the model keeps the cursor; it is set once the draw is done
  }
}

void ScreenPainter::AddCell(int x, int y, unsigned char byte) {
  // A cell that is not on the run's row, or not right after the run's last cell, ends the run.
  if (!cells_.empty() && (y != runY_ || x != runX_ + static_cast<int>(cells_.size()))) {
    FlushCells();
  }
  if (cells_.empty()) {
    runX_ = x;
    runY_ = y;
  }
  cells_.push_back(static_cast<char>(byte));
}

void ScreenPainter::FlushCells() {
  if (cells_.empty()) return;
  const auto count = static_cast<DWORD>(cells_.size());
  const COORD start = At(runX_, runY_);
  DWORD done = 0;
  WriteConsoleOutputCharacterA(output_, cells_.data(), count, start, &done);
  FillConsoleOutputAttribute(output_, area_.attributes, count, start, &done);
  cells_.clear();
}

// The area moves up one row: its top row is dropped and a blank row comes in at the bottom.
void ScreenPainter::ScrollUp() {
  const SMALL_RECT& window = area_.window;
  CHAR_INFO fill{};
  fill.Char.AsciiChar = ' ';
  fill.Attributes = area_.attributes;
  const COORD destination{window.Left, static_cast<SHORT>(window.Top - 1)};
  ScrollConsoleScreenBufferA(output_, &window, &window, destination, &fill);
}

COORD ScreenPainter::At(int x, int y) const {
  return COORD{static_cast<SHORT>(area_.window.Left + x), static_cast<SHORT>(area_.window.Top + y)};
}

}  // namespace kestrani
