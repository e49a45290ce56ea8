#include "app/run.h"

#include "app/stages.h"
#include "console/console.h"

int RUN() {
  if (!PARAMCHECK()) {
    WRITETEXT("OK");
    ENDLINE();
    return kExitDone;
  }
  if (!COMPLAUSI() || !ADRPLAUSI() || !MESSAGESTAGE()) return kExitRejected;
  return PAGESEND() ? kExitDone : kExitNotSent;
}
