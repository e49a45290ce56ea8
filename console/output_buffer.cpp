/*
 * Bytes are copied into the fixed array one at a time, and a full array is drawn and emptied
 * before the next byte goes in.
 */
#include "console/output_buffer.h"

namespace kestrani {

void OutputBuffer::Append(std::string_view bytes) {
  for (const char byte : bytes) {
    bytes_[size_++] = byte;
    if (size_ == kCapacity) Flush();
  }
}

void OutputBuffer::Flush() {
  if (size_ == 0) return;
  draw_(std::string_view(bytes_.data(), size_));
  size_ = 0;
}

}  // namespace kestrani
