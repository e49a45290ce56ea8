#include <cstdint>

#include "app/failure_report.h"
#include "app/program_state.h"
#include "app/stages.h"
#include "app/wait_bound.h"
#include "base/deadline.h"
#include "console/console.h"
#include "link/page_frame.h"
#include "link/serial.h"

namespace kestrani {

namespace {

constexpr std::size_t kMostCollected = 10;
constexpr std::int32_t kReadCount = 10;
constexpr std::int32_t kEndSeen = -1;
constexpr std::int32_t kCompletionMs = 100;  // at 9600 bit/s a byte takes about 1 ms

// The wait's key poll: on a terminal any key press, its end included; otherwise only a byte
// that arrived, since the end of a pipe or file is no one pressing a key.
bool KeyEndsWait(bool interactive) {
  return interactive ? KEYPRESSED() : KeyTyped();
}

bool GoesOn(bool interactive, const Deadline& deadline) {
  const TProgramState& state = ProgramState();
  return state.COMIN.Length() < kMostCollected && state.STATUS >= 0 && !KeyEndsWait(interactive) &&
         !deadline.Passed();
}

void ShowEndOfMessage(const unsigned char* area) {
  WRITETEXT("End of msg ");
  WRITECHAR(area[1]);
  WRITECHAR(area[2]);
  ENDLINE();
}

void ShowReceived(const unsigned char* area) {
  TProgramState& state = ProgramState();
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

// Whether the transmitter confirmed: the two bytes after the end marker are O and K. The read
// that brought the marker (count bytes in area) may have ended before them; then the bytes that
// arrive within a short time complete them. They are read apart from S, which stays as it was.
bool Confirmed(TPortHandle port, const unsigned char* area, std::int32_t count) {
  unsigned char after[2] = {0, 0};
  std::int32_t have = 0;
  for (std::int32_t i = 1; i < count && have < 2; ++i) after[have++] = area[i];
  const Deadline completion(kCompletionMs);
  while (have < 2 && !completion.Passed()) {
    WaitForSerialInput(port, completion.LeftMs());
    const std::int32_t got = SERREAD(port, after + have, 2 - have);
    if (got == 0) break;  // the time is up, or the port hung up or failed
    have += got;
  }
  return have == 2 && after[0] == 'O' && after[1] == 'K';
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
      state.confirmed = Confirmed(port, area, count);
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
