#include "link/transmitter_answer.h"

#include <algorithm>
#include <cstring>

#include "base/deadline.h"
#include "base/frame_bytes.h"
#include "link/serial_failure.h"

namespace kestrani {

AnswerVerdict JudgeFromMarker(TPortHandle port, const unsigned char* area, std::int32_t count,
                              std::string* completion) {
  unsigned char after[2] = {0, 0};
  std::int32_t have = 0;
  for (std::int32_t i = 1; i < count && have < 2; ++i) after[have++] = area[i];
  const std::int32_t fromArea = have;
  const Deadline deadline(kAnswerCompletionMs);
  while (have < 2 && !deadline.Passed()) {
    WaitForSerialInput(port, deadline.LeftMs());
    const std::int32_t got = SERREAD(port, after + have, 2 - have);
    if (got == 0) break;  // the time is up, or the port hung up or failed
    have += got;
  }
  if (completion != nullptr) {
    completion->append(reinterpret_cast<const char*>(after) + fromArea,
                       static_cast<std::size_t>(have - fromArea));
  }
  const bool confirmed = have == 2 && after[0] == 'O' && after[1] == 'K';
  return confirmed ? AnswerVerdict::kConfirmed : AnswerVerdict::kRefused;
}

namespace {

constexpr std::int32_t kChunk = 16;

void Keep(TransmitterAnswer& answer, const unsigned char* bytes, std::int32_t count) {
  const std::size_t room = kAnswerKept - std::min(kAnswerKept, answer.bytes.size());
  answer.bytes.append(reinterpret_cast<const char*>(bytes),
                      std::min(room, static_cast<std::size_t>(count)));
}

}  // namespace

TransmitterAnswer AwaitAnswer(TPortHandle port, std::int32_t boundMs) {
  TransmitterAnswer answer;
  const Deadline deadline(boundMs);
  unsigned char area[kChunk];
  while (!deadline.Passed()) {
    const std::int32_t got = SERREAD(port, area, kChunk);
    if (got == 0) {
      if (LineGone(port) || port == 0) {
        answer.lineGone = true;
        return answer;
      }
      WaitForSerialInput(port, deadline.LeftMs());
      continue;
    }
    const auto* marker = static_cast<const unsigned char*>(
        std::memchr(area, kFrameStart, static_cast<std::size_t>(got)));
    if (marker == nullptr) {
      Keep(answer, area, got);
      continue;
    }
    const auto markerAt = static_cast<std::int32_t>(marker - area);
    const std::int32_t fromMarker = std::min<std::int32_t>(got - markerAt, 3);
    Keep(answer, area, markerAt + fromMarker);
    std::string completion;
    answer.verdict = JudgeFromMarker(port, marker, got - markerAt, &completion);
    answer.bytes += completion;
    answer.lineGone = LineGone(port);
    return answer;
  }
  return answer;
}

}  // namespace kestrani
