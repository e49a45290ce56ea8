// The drawing model: how the console's bytes land in the output area. Pure, no I/O.
//
// The output area is width x height cells with the model's own cursor (column x, row y, from 0).
// Feed takes one byte and says what it did, as a few effects in order, for a backend to carry
// out on a real screen:
//   7             nothing
//   8             kBack: one column back, unless the cursor is in the first column (then nothing);
//                 nothing is erased
//   10            kDown: one row down, same column
//   13            kLineStart: to the first column
//   anything else kCell: one cell with that byte at (x, y); the cursor moves one column on
// After each byte, a cursor past the right edge goes at once to the first column of the next row
// (kWrap), and a cursor below the bottom row scrolls the area up one row (kScroll: top row
// dropped, a blank row at the bottom, the cursor stays on the bottom row).
//
// EraseBack takes back the cell before the cursor, for the line read's Backspace: in mid-row
// kBack then kBlank; in the first column kUpToRowEnd then kBlank on the last cell of the row
// above (the row a wrap left); on the top row's first column nothing (that cell is gone).
//
// Every effect carries a position: the cell's for kCell and kBlank, the cursor's after the move
// for the others (kDown and kWrap may name the row below the bottom; the kScroll that follows
// names the bottom row).
#pragma once

#include <array>
#include <cstddef>

namespace kestrani {

enum class DrawKind {
  kCell,        // the byte drawn at (x, y); the cursor moved one column on
  kBack,        // the cursor one column back on its row
  kDown,        // the cursor one row down, same column
  kLineStart,   // the cursor to the first column
  kWrap,        // the cursor went past the right edge and on to the first column of the next row
  kScroll,      // the area scrolled up one row; the cursor is on the bottom row
  kUpToRowEnd,  // the cursor to the last column of the row above (EraseBack only)
  kBlank,       // a blank drawn at (x, y); the cursor stays there (EraseBack only)
};

struct DrawEffect {
  DrawKind kind;
  int x = 0;
  int y = 0;
  unsigned char byte = 0;  // kCell only

  bool operator==(const DrawEffect& other) const {
    return kind == other.kind && x == other.x && y == other.y && byte == other.byte;
  }
};

// The effects of one step, at most three (a cell, its wrap, the scroll).
class DrawEffects {
 public:
  void Add(const DrawEffect& effect) { effects_[size_++] = effect; }
  std::size_t size() const { return size_; }
  const DrawEffect* begin() const { return effects_.data(); }
  const DrawEffect* end() const { return effects_.data() + size_; }
  const DrawEffect& operator[](std::size_t i) const { return effects_[i]; }

 private:
  std::array<DrawEffect, 3> effects_{};
  std::size_t size_ = 0;
};

// True for every byte that takes a cell: all but 7, 8, 10 and 13.
bool OccupiesCell(unsigned char byte);

class DrawingModel {
 public:
  // A width or height below 1 counts as 1; the start cursor is clamped into the area.
  DrawingModel(int width, int height, int startX = 0, int startY = 0);

  DrawEffects Feed(unsigned char byte);
  DrawEffects EraseBack();

  int Width() const { return width_; }
  int Height() const { return height_; }
  int CursorX() const { return x_; }
  int CursorY() const { return y_; }

 private:
  void SettleCursor(DrawEffects& effects);

  int width_;
  int height_;
  int x_;
  int y_;
};

}  // namespace kestrani
