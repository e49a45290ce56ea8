#include "app/run.h"

#include "app/program_state.h"
#include "app/stages.h"
#include "console/console.h"

namespace kestrani {

int Run() {
  if (!PARAMCHECK()) {
    WRITETEXT("OK");
    ENDLINE();
    return kExitDone;
  }
  if (!COMPLAUSI() || !ADRPLAUSI() || !MessageStage()) return kExitRejected;
  if (!PageSend()) return kExitNotSent;
  if (ProgramState().queuedAtGateway) return kExitQueuedAtGateway;
  return ProgramState().confirmed ? kExitDone : kExitNotConfirmed;
}

}  // namespace kestrani
