#include "app/failure_report.h"

#include <string>

#include "base/diagnostic_line.h"
#include "link/serial.h"

namespace kestrani {

void ReportSerialFailure() {
  const std::string reason = TakeSerialFailure();
  if (!reason.empty()) WriteDiagnosticLine(reason);
}

}  // namespace kestrani
