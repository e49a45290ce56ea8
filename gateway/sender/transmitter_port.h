// The transmitter's port as the sender holds it while it runs.
//
// Open takes the port as kestrani does (SEROPEN, then 9600 bit/s 8N1 without flow control);
// nothing and the reason when it cannot. Send writes one frame and waits for its answer up to a
// bound, after dropping bytes still unread from earlier answers (so that a late answer is not
// taken for this frame's). A frame that could not be written whole, or a line that went during
// the wait, did not reach the transmitter: reached is false and reason says why, and the port
// is of no further use. The destructor closes the port as kestrani does (drain, drop unsent
// output, close).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/short_text.h"
#include "link/serial.h"
#include "link/transmitter_answer.h"

namespace kestrani {

struct FrameSent {
  bool reached = false;
  TransmitterAnswer answer;  // when reached
  std::string reason;        // when not
};

class TransmitterPort {
 public:
  static std::unique_ptr<TransmitterPort> Open(const std::string& device, std::string& reason);
  ~TransmitterPort();
  TransmitterPort(const TransmitterPort&) = delete;
  TransmitterPort& operator=(const TransmitterPort&) = delete;

  FrameSent Send(const ShortText& frame, std::int32_t answerBoundMs) const;

 private:
  explicit TransmitterPort(TPortHandle handle) : handle_(handle) {}

  TPortHandle handle_;
};

}  // namespace kestrani
