#include "gateway/sender/transmitter_port.h"

namespace kestrani {

namespace {

constexpr std::int32_t kBitsPerSecond = 9600;
constexpr std::int32_t kDataBits = 8;
constexpr std::int32_t kStopBits = 1;
constexpr int kMostStaleReads = 64;  // a port that never stops bringing bytes is not waited for

std::string FailureOr(const char* otherwise) {
  std::string reason = TakeSerialFailure();
  return reason.empty() ? otherwise : reason;
}

// Bytes still unread from earlier answers are dropped before a frame, so that a late answer is
// not taken for the next frame's.
void DropUnread(TPortHandle handle) {
  unsigned char area[256];
  for (int i = 0; i < kMostStaleReads; ++i) {
    if (SERREAD(handle, area, sizeof area) == 0) break;
  }
}

}  // namespace

std::unique_ptr<TransmitterPort> TransmitterPort::Open(const std::string& device,
                                                       std::string& reason) {
  TakeSerialFailure();  // a reason left from an earlier port is not this one's
  const TPortHandle handle = SEROPEN(device);
  if (handle == 0) {
    reason = FailureOr("it cannot be opened");
    return nullptr;
  }
  SERSETPARAMS(handle, kBitsPerSecond, kDataBits, PARITYNONE, kStopBits, 0);
  return std::unique_ptr<TransmitterPort>(new TransmitterPort(handle));
}

TransmitterPort::~TransmitterPort() {
  SERSYNC(handle_);
  SERFLUSHOUTPUT(handle_);
  SERCLOSE(handle_);
  TakeSerialFailure();  // a drain that failed on a port already given up
}

FrameSent TransmitterPort::Send(const ShortText& frame, std::int32_t answerBoundMs) const {
  FrameSent sent;
  DropUnread(handle_);
  const auto length = static_cast<std::int32_t>(frame.Length());
  if (SERWRITE(handle_, frame.Area(), length) != length) {
    sent.reason = FailureOr("the frame could not be written");
    return sent;
  }
  sent.answer = AwaitAnswer(handle_, answerBoundMs);
  if (sent.answer.lineGone) {
    sent.reason = FailureOr("the line has gone");
    return sent;
  }
  TakeSerialFailure();
  sent.reached = true;
  return sent;
}

}  // namespace kestrani
