// Turns the drawing model's effects into the bytes for a terminal with automatic margins and
// output post-processing off. Pure, no I/O.
//
// kCell: the byte's glyph as UTF-8. kBack: BS. kDown: LF (no CR is added). kLineStart: CR.
// kWrap: CR LF (a terminal holds the cursor on the last column after drawing there; CR LF then
// lands on the next row's first column whatever the terminal does about wrapping). kScroll:
// nothing (the LF before it has scrolled the terminal). kUpToRowEnd: cursor up, then to the last
// column. kBlank: a blank, then back onto it.
// No byte of the data ever reaches the terminal as itself unless it is a printable character, so
// data cannot carry a control byte or an escape sequence there.
//
// Plain (a terminal that takes no escape sequences: TERM dumb or unset): glyphs, CR, LF, BS and
// blanks only. The one thing that needs a cursor move, erasing across a wrap (Backspace in the
// first column, the cell on the last column of the row above), is left undone: the cell stays
// shown on the row above and the cursor stays where it is, so the model and the screen still
// agree on everything that follows.
#pragma once

#include <string>
#include <string_view>

#include "console/drawing_model.h"

namespace kestrani {

// True for a TERM value that names a terminal without escape sequences: unset, empty or "dumb".
bool IsPlainTerminal(const char* term);

class TerminalRenderer {
 public:
  explicit TerminalRenderer(DrawingModel model, bool plain = false)
      : model_(model), plain_(plain) {}

  // The terminal bytes for drawing these console bytes.
  std::string Draw(std::string_view bytes);
  // The terminal bytes that erase the cell before the cursor.
  std::string EraseBack();

  const DrawingModel& Model() const { return model_; }

 private:
  void Render(const DrawEffects& effects, std::string& out) const;
  void ToLastColumn(std::string& out) const;

  DrawingModel model_;
  bool plain_;
};

}  // namespace kestrani
