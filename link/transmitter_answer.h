// The transmitter's answer to a frame, judged the same way by kestrani and by the gateway.
//
// The answer begins with the end marker (kFrameStart, 0x19). The page is confirmed when the two
// bytes after the marker are 'O' 'K' and refused when they are anything else. The read that
// brought the marker may have ended before those two bytes: the bytes that arrive within
// kAnswerCompletionMs (at 9600 bit/s a byte takes about 1 ms) complete them. An answer with no
// marker within the caller's bound leaves the page unconfirmed.
//
// JudgeFromMarker is the judgement once a read has brought the marker; AwaitAnswer is the whole
// wait for a program that has nothing else to watch meanwhile (the gateway's sender).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/serial.h"

namespace kestrani {

enum class AnswerVerdict { kConfirmed, kRefused, kUnconfirmed };

constexpr std::int32_t kAnswerCompletionMs = 100;

// area[0] is the marker and count bytes of area were read with it. Reads what is missing of the
// two bytes after it (for up to kAnswerCompletionMs) apart from area, and appends those bytes to
// completion when it is given. Confirmed or refused.
AnswerVerdict JudgeFromMarker(TPortHandle port, const unsigned char* area, std::int32_t count,
                              std::string* completion = nullptr);

struct TransmitterAnswer {
  AnswerVerdict verdict = AnswerVerdict::kUnconfirmed;
  std::string bytes;      // what the transmitter sent, up to the judgement (at most kAnswerKept)
  bool lineGone = false;  // the port hung up or failed during the wait
};

constexpr std::size_t kAnswerKept = 64;

// Waits up to boundMs for the answer to the frame just written, without spinning: bytes before
// the marker are kept and passed over. A port that hangs up ends the wait at once, unconfirmed,
// with lineGone set (its reason waits for TakeSerialFailure).
TransmitterAnswer AwaitAnswer(TPortHandle port, std::int32_t boundMs);

}  // namespace kestrani
