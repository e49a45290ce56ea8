// Kestrani: sends one text page to pagers through a paging transmitter on a serial line.
//
//   kestrani <port 1..12> <pager address 8..2097151> <message words...>

#include "app/argument_list.h"
#include "app/process_hygiene.h"
#include "app/run.h"
#include "base/diagnostic_line.h"
#include "console/console.h"

int main(int argc, char** argv) {
  kestrani::PrepareProcess();
  kestrani::LoadArgumentList(argc, argv);
  CONSOLEINIT();
  // Reasons and the trace keep the console's drawing in step.
  kestrani::SetDiagnosticWriter(kestrani::ConsoleReport);
  const int status = kestrani::Run();
  CONSOLEFINAL();
  kestrani::SetDiagnosticWriter(nullptr);
  return status;
}
