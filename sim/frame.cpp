/*
 * Cuts received bytes into frames and judges each one against the frame layout. FrameCollector
 * adds bytes to a pending string and hands it out at an end byte or at kLongestFrame bytes.
 * CheckFrame checks the start byte, end byte, letter R, separator and address digits in that order
 * and reports the first problem it finds.
 */
#include "sim/frame.h"

#include <algorithm>
#include <utility>

namespace kestrani {

namespace {

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

FrameVerdict Malformed(std::string problem) {
  FrameVerdict verdict;
  verdict.problem = std::move(problem);
  return verdict;
}

}  // namespace

FrameVerdict CheckFrame(std::string_view frame) {
  if (frame.empty() || frame.front() != kFrameStart) return Malformed("no start byte 0x19");
  if (frame.back() != kFrameEnd) {
    // A frame with no end byte that reached the length limit is one that FrameCollector cut at the
    // limit.
    return Malformed(frame.size() >= kLongestFrame ? "no end byte 0x18 within 255 bytes"
                                                   : "no end byte 0x18");
  }
  // Strips the start and end bytes; a two-byte frame leaves an empty body.
  const std::string_view body = frame.substr(1, frame.size() - 2);
  if (body.empty() || body.front() != 'R') return Malformed("no letter R after the start byte");
  // The first 0x8A ends the address, and any later 0x8A bytes belong to the message.
  const std::size_t separator = body.find(kFrameSeparator);
  if (separator == std::string_view::npos) return Malformed("no separator 0x8A");
  const std::string_view address = body.substr(1, separator - 1);
  if (address.size() != kAddressDigits || !AllDigits(address)) {
    return Malformed("address field not 7 digits");
  }
  FrameVerdict verdict;
  verdict.wellFormed = true;
  verdict.address = std::string(address);
  verdict.message = std::string(body.substr(separator + 1));
  return verdict;
}

std::vector<std::string> FrameCollector::Add(std::string_view bytes) {
  std::vector<std::string> frames;
  for (const char byte : bytes) {
    pending_ += byte;
    // At the length limit a frame is cut even without its end byte, and the next byte starts a new
    // frame.
    if (byte == kFrameEnd || pending_.size() == kLongestFrame) frames.push_back(TakeUnfinished());
  }
  return frames;
}

std::string FrameCollector::TakeUnfinished() {
  return std::exchange(pending_, std::string());
}

}  // namespace kestrani
