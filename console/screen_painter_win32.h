// Drawing onto a console screen buffer.
//
// ScreenArea is the part of the screen buffer the output lands in: the window that was visible
// when it was read, the colours in force then, and the drawing model over it with its cursor where
// the console's was. ScreenPainter carries the model's effects out on the screen buffer: cells are
// written in those colours (cells that follow each other on a row with one call), a scroll moves
// the area up one row and brings in a blank row at its bottom and leaves the rows above the area
// as they are, and the console's cursor is set to the model's once the painter is done.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "console/drawing_model.h"

namespace kestrani {

struct ScreenArea {
  SMALL_RECT window{};
  WORD attributes = 0;
  DrawingModel model{1, 1};
};

// The area of a console screen buffer as it is now; nothing when output is no screen buffer.
std::optional<ScreenArea> ReadScreenArea(HANDLE output);

class ScreenPainter {
 public:
  ScreenPainter(HANDLE output, ScreenArea& area) : output_(output), area_(area) {}
  ScreenPainter(const ScreenPainter&) = delete;
  ScreenPainter& operator=(const ScreenPainter&) = delete;
  ~ScreenPainter();

  void Apply(const DrawEffects& effects);

 private:
  void Apply(const DrawEffect& effect);
  void AddCell(int x, int y, unsigned char byte);
  void FlushCells();
  void ScrollUp();
  COORD At(int x, int y) const;

  HANDLE output_;
  ScreenArea& area_;
  std::string cells_;  // a run of cells on one row, not written yet
  int runX_ = 0;
  int runY_ = 0;
};

}  // namespace kestrani
