/*
 * Tracks a cursor over a width-by-height area and turns each fed byte or erase into the effects a
 * backend replays. SettleCursor runs after every Feed, so between calls x stays below the width
 * and y below the height.
 */
#include "console/drawing_model.h"

#include <algorithm>

namespace kestrani {

bool OccupiesCell(unsigned char byte) {
  return byte != 7 && byte != 8 && byte != 10 && byte != 13;
}

DrawingModel::DrawingModel(int width, int height, int startX, int startY)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      x_(std::clamp(startX, 0, width_ - 1)),
      y_(std::clamp(startY, 0, height_ - 1)) {}

DrawEffects DrawingModel::Feed(unsigned char byte) {
  DrawEffects effects;
  switch (byte) {
    case 7:
      break;
    case 8:
      if (x_ > 0) {
        --x_;
        effects.Add({DrawKind::kBack, x_, y_});
      }
      break;
    case 10:
      ++y_;
      effects.Add({DrawKind::kDown, x_, y_});
      break;
    case 13:
      x_ = 0;
      effects.Add({DrawKind::kLineStart, x_, y_});
      break;
    default:
      effects.Add({DrawKind::kCell, x_, y_, byte});
      ++x_;
      break;
  }
  SettleCursor(effects);
  return effects;
}

// Example with width 80 and height 25: a cell drawn at (79,24) leaves x at 80. kWrap then names
// (0,25), and kScroll brings y back to 24, which is the third and last effect DrawEffects has room
// for.
void DrawingModel::SettleCursor(DrawEffects& effects) {
  if (x_ >= width_) {
    x_ = 0;
    ++y_;
    effects.Add({DrawKind::kWrap, x_, y_});
  }
  if (y_ >= height_) {
    y_ = height_ - 1;
    effects.Add({DrawKind::kScroll, x_, y_});
  }
}

DrawEffects DrawingModel::EraseBack() {
  DrawEffects effects;
  if (x_ > 0) {
    --x_;
    effects.Add({DrawKind::kBack, x_, y_});
  } else if (y_ > 0) {
    x_ = width_ - 1;
    --y_;
    effects.Add({DrawKind::kUpToRowEnd, x_, y_});
  } else {
    return effects;
  }
  effects.Add({DrawKind::kBlank, x_, y_});
  return effects;
}

}  // namespace kestrani
