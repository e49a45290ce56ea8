/*
 * Runs a byte-at-a-time state machine whose state and any partial UTF-8 sequence carry over
 * between Feed calls. Feed settles only a trailing lone Esc at the end of each batch, while
 * EndOfInput settles whatever is held and returns to the ground state.
 */
#include "console/key_decoder.h"

#include "base/cp1252.h"

namespace kestrani {

namespace {

constexpr unsigned char kEsc = 0x1B;

Key Character(unsigned char byte) {
  return {KeyKind::kCharacter, byte};
}
Key NoText() {
  return {KeyKind::kNoText, 0};
}

bool IsCsiFinal(unsigned char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}
bool IsCsiMiddle(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x3F;
}
bool IsPrintableAscii(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7E;
}

}  // namespace

void KeyDecoder::Feed(std::string_view waiting, std::deque<Key>& keys) {
  for (const char c : waiting) FeedByte(static_cast<unsigned char>(c), keys);
  if (state_ == State::kEscape) {
    keys.push_back(NoText());  // a lone Esc: nothing more was waiting
    state_ = State::kGround;
  }
}

void KeyDecoder::EndOfInput(std::deque<Key>& keys) {
  // Unfinished UTF-8 comes out as its raw bytes. An escape sequence already counted as a key but
  // not yet complete is simply dropped by the reset below.
  if (state_ == State::kUtf8) FlushUtf8AsBytes(keys);
  if (state_ == State::kEscape) keys.push_back(NoText());
  state_ = State::kGround;
}

void KeyDecoder::FeedByte(unsigned char byte, std::deque<Key>& keys) {
  switch (state_) {
    case State::kGround:
      FeedGround(byte, keys);
      return;
    case State::kEscape:
      // The key for ESC [ or ESC O is pushed at once, so a sequence split across reads still
      // counts only once and its later bytes are just swallowed.
      if (byte == '[' || byte == 'O') {
        keys.push_back(NoText());
        state_ = byte == '[' ? State::kCsiFirst : State::kOneMore;
        return;
      }
      keys.push_back(NoText());
      state_ = State::kGround;
      FeedGround(byte, keys);
      return;
    case State::kCsiFirst:
      if (byte == '[') {  // the Linux console's function keys: ESC [ [ A
        state_ = State::kOneMore;
        return;
      }
      // The same byte is dispatched again so that the kCsi case judges it as the first byte after
      // ESC [.
      state_ = State::kCsi;
      FeedByte(byte, keys);
      return;
    case State::kCsi:
      if (IsCsiMiddle(byte)) return;
      state_ = State::kGround;
      if (!IsCsiFinal(byte)) FeedGround(byte, keys);  // not part of a sequence after all
      return;
    case State::kOneMore:
      state_ = State::kGround;
      // ESC O takes exactly one more byte; a byte outside printable ASCII there is not swallowed
      // but decoded as its own key.
      if (!IsPrintableAscii(byte)) FeedGround(byte, keys);
      return;
    case State::kUtf8:
      FeedUtf8(byte, keys);
      return;
  }
}

void KeyDecoder::FeedGround(unsigned char byte, std::deque<Key>& keys) {
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == '\r' || byte == '\n') {
    keys.push_back({KeyKind::kEnter, 0});
  } else if (byte == 0x7F || byte == 0x08) {
    keys.push_back({KeyKind::kBackspace, 0});
  } else if (const std::size_t length = byte < 0x80 ? 1 : Utf8SequenceLength(byte); length >= 2) {
    utf8_.assign(1, static_cast<char>(byte));
    utf8Length_ = length;
    state_ = State::kUtf8;
  } else {
    keys.push_back(Character(byte));  // ASCII, or not UTF-8: the byte as it came
  }
}

void KeyDecoder::FeedUtf8(unsigned char byte, std::deque<Key>& keys) {
  if ((byte & 0xC0) != 0x80) {  // the sequence broke off
    FlushUtf8AsBytes(keys);
    FeedGround(byte, keys);
    return;
  }
  utf8_.push_back(static_cast<char>(byte));
  if (utf8_.size() < utf8Length_) return;
  char32_t codePoint = 0;
  // A complete sequence that does not decode is handed out byte by byte instead of as one
  // character.
  if (DecodeUtf8(utf8_, 0, codePoint) == 0) {
    FlushUtf8AsBytes(keys);
    return;
  }
  keys.push_back(Character(UnicodeToCp1252(codePoint).value_or('?')));
  state_ = State::kGround;
}

void KeyDecoder::FlushUtf8AsBytes(std::deque<Key>& keys) {
  for (const char c : utf8_) keys.push_back(Character(static_cast<unsigned char>(c)));
  utf8_.clear();
  state_ = State::kGround;
}

}  // namespace kestrani
