// What BackendOpen changes in the console, saved so that every way out can put it back.
//
// SwitchOffProcessedInput saves an input console's mode and clears processed input in it, so that
// Ctrl+C arrives as the key 3; SaveOutputCodePage keeps the output code page to put back.
// RestoreConsoleState puts back what was saved and forgets it: idempotent, and safe on the console
// control handler's thread (it reads only atomics). InstallRestoreHandlers, once per process, has
// an exit handler and the console control handler call RestoreConsoleState; the control handler
// then declines the event, which leaves it to the system's default handling.
#pragma once

#include <windows.h>

namespace kestrani {

void SwitchOffProcessedInput(HANDLE input);
void SaveOutputCodePage(UINT page);
void RestoreConsoleState();
void InstallRestoreHandlers();

}  // namespace kestrani
