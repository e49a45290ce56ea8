#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/answer_lines.h"
#include "app/program_state.h"
#include "app/stages.h"
#include "link/page_frame.h"

namespace kestrani {

namespace {

constexpr std::size_t kMostCollected = 10;
constexpr std::size_t kMarkerRead = 3;  // the marker and the two bytes after it
constexpr std::int32_t kEndSeen = -1;

}  // namespace

void ReplayAnswer(std::string_view answer) {
  TProgramState& state = ProgramState();
  state.S.Clear();
  state.COMIN.Clear();
  unsigned char* area = state.S.Area();
  for (std::size_t pos = 0; pos < answer.size() && state.COMIN.Length() < kMostCollected;) {
    if (static_cast<unsigned char>(answer[pos]) == kFrameStart) {
      const std::size_t count = std::min(kMarkerRead, answer.size() - pos);
      std::memcpy(area, answer.data() + pos, count);
      state.STATUS = kEndSeen;
      ShowEndOfMessage(area);
      return;
    }
    area[0] = static_cast<unsigned char>(answer[pos++]);
    state.STATUS = 1;
    ShowReceived(area);
  }
}

}  // namespace kestrani
