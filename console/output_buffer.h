// The console's output buffer: written bytes wait here until they are drawn.
//
// It holds up to 256 bytes. Append fills it; whenever it is full, its bytes are handed to the
// draw function and it is emptied, and filling goes on, so no byte is ever lost or reordered.
// Flush hands over what is left (nothing when it is empty).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

namespace kestrani {

class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = 256;
  using DrawFunction = std::function<void(std::string_view)>;

  explicit OutputBuffer(DrawFunction draw) : draw_(std::move(draw)) {}

  void Append(std::string_view bytes);
  void Flush();
  std::size_t Size() const { return size_; }

 private:
  DrawFunction draw_;
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace kestrani
