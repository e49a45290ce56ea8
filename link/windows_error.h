// The system's message for a Windows error code (FormatMessage), on one line without its line
// end; "" when the system has none. Internal to the link's Windows part.
#pragma once

#include <string>

namespace kestrani {

std::string WindowsErrorText(unsigned long code);

}  // namespace kestrani
