#include "app/answer_lines.h"

#include <cstdint>

#include "app/program_state.h"
#include "console/console.h"

namespace kestrani {

bool KeyEndsWait(bool interactive) {
  return interactive ? KEYPRESSED() : KeyTyped();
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

}  // namespace kestrani
