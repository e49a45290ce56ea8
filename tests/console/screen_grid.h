// A test screen that carries out the drawing model's effects cell by cell, as a console backend
// that writes cells at absolute positions does.
#pragma once

#include <string>
#include <vector>

#include "console/drawing_model.h"

class ScreenGrid {
 public:
  ScreenGrid(int width, int height)
      : width_(width), rows_(height, std::string(static_cast<std::size_t>(width), ' ')) {}

  void Apply(const kestrani::DrawEffects& effects) {
    for (const kestrani::DrawEffect& effect : effects) {
      switch (effect.kind) {
        case kestrani::DrawKind::kCell:
          rows_[effect.y][effect.x] = static_cast<char>(effect.byte);
          break;
        case kestrani::DrawKind::kBlank:
          rows_[effect.y][effect.x] = ' ';
          break;
        case kestrani::DrawKind::kScroll:
          rows_.erase(rows_.begin());
          rows_.emplace_back(static_cast<std::size_t>(width_), ' ');
          break;
        default:
          break;
      }
    }
  }

  void Feed(kestrani::DrawingModel& model, const std::string& bytes) {
    for (const char c : bytes) Apply(model.Feed(static_cast<unsigned char>(c)));
  }

  // The bytes of a row, without its trailing blanks.
  std::string Row(int y) const {
    std::string row = rows_[y];
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  }

  int Height() const { return static_cast<int>(rows_.size()); }

 private:
  int width_;
  std::vector<std::string> rows_;
};
