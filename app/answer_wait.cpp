#include <cstdint>

#include "app/answer_lines.h"
#include "app/failure_report.h"
#include "app/program_state.h"
#include "app/stages.h"
#include "app/wait_bound.h"
#include "base/deadline.h"
#include "console/console.h"
#include "link/page_frame.h"
#include "link/serial.h"
#include "link/transmitter_answer.h"

namespace kestrani {

namespace {

constexpr std::size_t kMostCollected = 10;
constexpr std::int32_t kReadCount = 10;
constexpr std::int32_t kEndSeen = -1;

bool GoesOn(bool interactive, const Deadline& deadline) {
  const TProgramState& state = ProgramState();
  return state.COMIN.Length() < kMostCollected && state.STATUS >= 0 && !KeyEndsWait(interactive) &&
         !deadline.Passed();
}

}  // namespace

void AnswerWait() {
  TProgramState& state = ProgramState();
  WRITETEXT("Waiting for answer after sending");
  ENDLINE();
  const bool interactive = ConsoleInputInteractive();
  const Deadline deadline(AnswerBound(interactive));
  state.S.Clear();
  state.COMIN.Clear();
  state.confirmed = false;
  const auto port = static_cast<TPortHandle>(state.SERIALHANDLE);
  unsigned char* area = state.S.Area();

  while (GoesOn(interactive, deadline)) {
    state.STATUS = SERREAD(port, area, kReadCount);
    if (state.STATUS > 0 && area[0] == kFrameStart) {
      const std::int32_t count = state.STATUS;
      state.STATUS = kEndSeen;
      ShowEndOfMessage(area);
      state.confirmed = JudgeFromMarker(port, area, count) == AnswerVerdict::kConfirmed;
    }
    if (state.STATUS > 0) ShowReceived(area);
    // Nothing arrived: say so if the port hung up (once), then sleep until the port or the
    // keyboard has something, or the time is up.
    if (state.STATUS == 0) {
      ReportSerialFailure();
      ConsoleWaitInput(SerialWaitable(port), deadline.LeftMs());
    }
  }
}

}  // namespace kestrani
