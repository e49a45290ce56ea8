#include "app/failure_report.h"
#include "app/program_state.h"
#include "app/stages.h"
#include "console/console.h"
#include "link/page_frame.h"
#include "link/serial.h"

namespace {

constexpr std::size_t kMostCollected = 10;
constexpr std::int32_t kReadCount = 10;
constexpr std::int32_t kEndSeen = -1;

bool GoesOn() {
  const TProgramState& state = STATE();
  return state.COMIN.Length() < kMostCollected && state.STATUS >= 0 && !KEYPRESSED();
}

void ShowEndOfMessage(const unsigned char* area) {
  WRITETEXT("End of msg ");
  WRITECHAR(area[1]);
  WRITECHAR(area[2]);
  ENDLINE();
}

void ShowReceived(const unsigned char* area) {
  TProgramState& state = STATE();
  state.COMIN.Append(static_cast<char>(area[0]));
  WRITETEXT("Status: ");
  WRITEINT(state.STATUS);
  WRITETEXT(", Len: ");
  WRITEINT(static_cast<std::int32_t>(state.COMIN.Length()));
  WRITETEXT(", ASCII: ");
  WRITEUINT(area[0]);
  WRITETEXT(", Input: ");
  WRITETEXT(state.COMIN.View());
  ENDLINE();
}

}  // namespace

void ANSWERWAIT() {
  TProgramState& state = STATE();
  WRITETEXT("Waiting for answer after sending");
  ENDLINE();
  state.S.Clear();
  state.COMIN.Clear();
  const auto port = static_cast<TPortHandle>(state.SERIALHANDLE);
  unsigned char* area = state.S.Area();

  while (GoesOn()) {
    state.STATUS = SERREAD(port, area, kReadCount);
    if (state.STATUS > 0 && area[0] == kFrameStart) {
      state.STATUS = kEndSeen;
      ShowEndOfMessage(area);
    }
    if (state.STATUS > 0) ShowReceived(area);
    // Nothing arrived: say so if the port hung up (once), then sleep until the port or the
    // keyboard has something.
    if (state.STATUS == 0) {
      ReportSerialFailure();
      CONSOLEWAITINPUT(SERWAITABLE(port));
    }
  }
}
