#include "app/failure_report.h"

#include <string>

#include "base/diagnostic_line.h"
#include "link/serial.h"

void ReportSerialFailure() {
  const std::string reason = kestrani::TakeSerialFailure();
  if (!reason.empty()) WriteDiagnosticLine(reason);
}
