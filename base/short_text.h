// A short text: at most 255 one-byte characters together with their length.
//
// Every text of the program is one. Appending fills up to 255 characters: a piece that does not
// fit is cut to the room left, so every later piece is dropped, without a report. Clearing sets
// only the length to 0; the character positions keep their bytes (the answer wait relies on that
// when it reads into the buffer that held the frame).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrani {

class ShortText {
 public:
  static constexpr std::size_t kCapacity = 255;

  ShortText() { bytes_.fill(0); }
  ShortText(std::string_view text) : ShortText() { Append(text); }  // NOLINT: implicit by design

  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  std::size_t Room() const { return kCapacity - length_; }

  // The characters in use, positions 1..Length().
  std::string_view View() const { return {reinterpret_cast<const char*>(bytes_.data()), length_}; }
  std::string Str() const { return std::string(View()); }

  // The whole 255-byte area, in use or not; position p (1-based) is Area()[p - 1].
  unsigned char* Area() { return bytes_.data(); }
  const unsigned char* Area() const { return bytes_.data(); }

  void Clear() { length_ = 0; }

  // Appends as much of the piece as there is room for; returns false when it was cut.
  bool Append(std::string_view piece);
  bool Append(char c) { return Append(std::string_view(&c, 1)); }

  bool operator==(std::string_view other) const { return View() == other; }

 private:
  std::array<unsigned char, kCapacity> bytes_;
  std::size_t length_ = 0;
};

}  // namespace kestrani
