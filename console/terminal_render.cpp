#include "console/terminal_render.h"

#include <cstring>

#include "base/cp1252.h"
#include "console/glyphs.h"

namespace kestrani {

std::string TerminalRenderer::Draw(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) Render(model_.Feed(static_cast<unsigned char>(c)), out);
  return out;
}

bool IsPlainTerminal(const char* term) {
  return term == nullptr || std::strcmp(term, "") == 0 || std::strcmp(term, "dumb") == 0;
}

std::string TerminalRenderer::EraseBack() {
  std::string out;
  if (plain_ && model_.CursorX() == 0) return out;  // the row above is out of reach
  Render(model_.EraseBack(), out);
  return out;
}

void TerminalRenderer::Render(const DrawEffects& effects, std::string& out) const {
  for (const DrawEffect& effect : effects) {
    switch (effect.kind) {
      case DrawKind::kCell:
        AppendUtf8(out, GlyphFor(effect.byte));
        break;
      case DrawKind::kBack:
        out += '\b';
        break;
      case DrawKind::kDown:
        out += '\n';
        break;
      case DrawKind::kLineStart:
        out += '\r';
        break;
      case DrawKind::kWrap:
        out += "\r\n";
        break;
      case DrawKind::kScroll:
        break;
      case DrawKind::kUpToRowEnd:
        out += "\x1b[A";
        ToLastColumn(out);
        break;
      case DrawKind::kBlank:
        // On the last column the terminal may hold the cursor in a pending wrap, where BS does
        // not go back reliably; there the column is set anew.
        out += ' ';
        if (effect.x == model_.Width() - 1 && !plain_) {
          ToLastColumn(out);
        } else {
          out += '\b';
        }
        break;
    }
  }
}

void TerminalRenderer::ToLastColumn(std::string& out) const {
  out += '\r';
  if (model_.Width() > 1) out += "\x1b[" + std::to_string(model_.Width() - 1) + "C";
}

}  // namespace kestrani
