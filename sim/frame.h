// Page frames as the transmitter receives them, and how it judges them.
//
// A well-formed frame is 0x19, the letter R, an address field of exactly seven digits, 0x8A, the
// message bytes (any values but 0x18) and 0x18. FrameCollector cuts the received byte stream into
// frames: a frame ends at the first end byte 0x18 or after 255 bytes, whichever comes first, and
// the byte after it starts the next one. CheckFrame judges one frame; neither does any I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/frame_bytes.h"

namespace kestrani {

struct FrameVerdict {
  bool wellFormed = false;
  std::string problem;  // why the frame is malformed; empty when it is well formed
  std::string address;  // the address field of a well-formed frame
  std::string message;  // the message bytes of a well-formed frame
};

FrameVerdict CheckFrame(std::string_view frame);

class FrameCollector {
 public:
  // Takes received bytes; returns the frames they complete, in order of arrival.
  std::vector<std::string> Add(std::string_view bytes);

  bool HasUnfinished() const { return !pending_.empty(); }

  // Hands out the bytes of the frame begun so far (the line went quiet before its end).
  std::string TakeUnfinished();

 private:
  std::string pending_;
};

}  // namespace kestrani
