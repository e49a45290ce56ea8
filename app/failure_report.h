// Says why the serial link failed: the reason the link keeps (TakeSerialFailure), when there is
// one, as one line on standard error (base/diagnostic_line.h, through the console's ConsoleReport).
// The stages call it right after the line that the failure explains.
#pragma once

namespace kestrani {

void ReportSerialFailure();

}  // namespace kestrani
