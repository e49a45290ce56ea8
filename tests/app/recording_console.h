// A console for unit tests: everything written is recorded as text, CR LF included; there are no
// keys. Lets the stages' lines be compared without a terminal.
#pragma once

#include <string>

std::string& RecordedOutput();
