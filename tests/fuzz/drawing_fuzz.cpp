// Fuzzes the console's drawing path: the drawing model with the terminal renderer, fed both with
// bytes to show (as the answer wait shows the transmitter's) and with keyboard bytes through the
// key decoding (KeyStream) and the line editor, as the Enter prompt does. A libvterm screen stands
// for the terminal and takes every byte the renderer sends.
//
// Input: width, height, start column, start row, then chunks; a chunk is a header byte (bit 0:
// 0 = bytes to show, 1 = keyboard bytes; bits 1..4: length - 1) and its bytes.
//
// Invariants, after every byte: the model's cursor never leaves the area and the terminal's
// cursor stands where the model's does; a byte drawn as a cell shows its glyph there; the
// renderer sends no control byte but BS, LF, CR and its own cursor moves (ESC [ A, ESC [ n C),
// so the terminal's title and modes never change; every effect names a place in the area; the
// line editor never holds more than 254 characters.
#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "console/drawing_model.h"
#include "console/glyphs.h"
#include "console/key.h"
#include "console/key_stream.h"
#include "console/line_editor.h"
#include "console/terminal_render.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kestrani;

namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr int kMostColumns = 100;
constexpr int kMostRows = 30;

// The renderer's bytes contain only printable UTF-8 and the few controls it means to send.
void RequireOnlyOwnControls(std::string_view out, int width) {
  const std::string toLastColumn = "\x1b[" + std::to_string(width - 1) + "C";
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1b) {
      const std::string_view rest = out.substr(i);
      if (rest.substr(0, 3) == "\x1b[A") {
        i += 2;
        continue;
      }
      FUZZ_REQUIRE(width > 1 && rest.substr(0, toLastColumn.size()) == toLastColumn);
      i += toLastColumn.size() - 1;
      continue;
    }
    FUZZ_REQUIRE(byte >= 0x20 || byte == '\b' || byte == '\n' || byte == '\r');
    FUZZ_REQUIRE(byte != 0x7f);
    // C1 controls as UTF-8 (U+0080..U+009F) are C2 80..C2 9F.
    if (byte == 0xc2 && i + 1 < out.size()) {
      FUZZ_REQUIRE(static_cast<unsigned char>(out[i + 1]) >= 0xa0);
    }
  }
}

class Terminal {
 public:
  Terminal(int width, int height, int x, int y) : vt_(vterm_new(height, width), vterm_free) {
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    vterm_screen_reset(screen_, 1);
    Write("\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H");
  }

  void Write(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return pos;
  }

  std::uint32_t CharAt(int x, int y) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
    return cell.chars[0] == 0 ? U' ' : cell.chars[0];
  }

 private:
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  VTermScreen* screen_ = nullptr;
};

class DrawingCheck {
 public:
  DrawingCheck(int width, int height, int x, int y)
      : renderer_(DrawingModel(width, height, x, y)),
        terminal_(width, height, renderer_.Model().CursorX(), renderer_.Model().CursorY()) {}

  void Show(unsigned char byte) {
    const DrawingModel before = renderer_.Model();
    const std::string out = renderer_.Draw(std::string_view(reinterpret_cast<char*>(&byte), 1));
    Send(out);
    if (!OccupiesCell(byte)) return;
    DrawingModel replay = before;
    const DrawEffects effects = replay.Feed(byte);
    RequireEffectsInArea(effects);
    int row = before.CursorY();
    for (const DrawEffect& effect : effects) {
      if (effect.kind == DrawKind::kScroll) --row;
    }
    // A cell on the top row that the scroll took away cannot be looked at.
    if (row >= 0) FUZZ_REQUIRE(terminal_.CharAt(before.CursorX(), row) == GlyphFor(byte));
  }

  void Type(std::string_view keyboardBytes) {
    std::deque<Key> keys;
    keys_.Take(keyboardBytes, false, keys);
    for (const Key& key : keys) Apply(key);
  }

  void EndOfInput() {
    std::deque<Key> keys;
    keys_.Take({}, true, keys);
    for (const Key& key : keys) Apply(key);
  }

 private:
  void Apply(const Key& key) {
    const LineAction action = editor_.Apply(key);
    FUZZ_REQUIRE(editor_.Text().size() <= LineEditor::kMaxLength);
    switch (action.kind) {
      case LineActionKind::kEcho:
        Show(action.echo);
        break;
      case LineActionKind::kErase: {
        DrawingModel replay = renderer_.Model();
        RequireEffectsInArea(replay.EraseBack());
        Send(renderer_.EraseBack());
        break;
      }
      case LineActionKind::kEnd:
        Show('\r');
        Show('\n');
        editor_ = LineEditor();
        break;
      case LineActionKind::kNothing:
        break;
    }
  }

  void Send(const std::string& out) {
    const DrawingModel& model = renderer_.Model();
    RequireOnlyOwnControls(out, model.Width());
    terminal_.Write(out);
    FUZZ_REQUIRE(model.CursorX() >= 0 && model.CursorX() < model.Width());
    FUZZ_REQUIRE(model.CursorY() >= 0 && model.CursorY() < model.Height());
    const VTermPos cursor = terminal_.Cursor();
    FUZZ_REQUIRE(cursor.col == model.CursorX());
    FUZZ_REQUIRE(cursor.row == model.CursorY());
  }

  void RequireEffectsInArea(const DrawEffects& effects) const {
    const DrawingModel& model = renderer_.Model();
    for (const DrawEffect& effect : effects) {
      FUZZ_REQUIRE(effect.x >= 0 && effect.x < model.Width());
      const bool mayPassBottom = effect.kind == DrawKind::kDown || effect.kind == DrawKind::kWrap;
      FUZZ_REQUIRE(effect.y >= 0 && effect.y < model.Height() + (mayPassBottom ? 1 : 0));
    }
  }

  TerminalRenderer renderer_;
  Terminal terminal_;
  KeyStream keys_;
  LineEditor editor_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  // Two columns at least: at width 1 libvterm keeps a pending wrap across CR, unlike xterm.
  const int width = 2 + data[0] % (kMostColumns - 1);
  const int height = 1 + data[1] % kMostRows;
  DrawingCheck check(width, height, data[2] % width, data[3] % height);

  std::size_t i = kHeaderBytes;
  while (i < size) {
    const std::uint8_t header = data[i++];
    const std::size_t length = 1 + ((header >> 1) & 0x0f);
    const std::string_view chunk(reinterpret_cast<const char*>(data) + i,
                                 std::min(length, size - i));
    i += chunk.size();
    if (header & 1) {
      check.Type(chunk);
    } else {
      for (const char c : chunk) check.Show(static_cast<unsigned char>(c));
    }
  }
  check.EndOfInput();
  return 0;
}
