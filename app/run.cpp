#include "app/run.h"

#include "app/program_state.h"
#include "app/stages.h"
#include "console/console.h"

int RUN() {
  if (!PARAMCHECK()) {
    WRITETEXT("OK");
    ENDLINE();
    return kExitDone;
  }
  if (!COMPLAUSI() || !ADRPLAUSI() || !MESSAGESTAGE()) return kExitRejected;
  if (!PAGESEND()) return kExitNotSent;
  return STATE().CONFIRMED ? kExitDone : kExitNotConfirmed;
}
