// Writes every byte to an open file, pipe or terminal: as many writes as it takes, a write that
// a signal interrupted tried again, and a full non-blocking descriptor waited for (poll) until it
// takes more. Stops at the first write that fails or takes nothing; the rest is dropped.
//
// The file is a descriptor on POSIX and a HANDLE on Windows, carried as a number; one definition
// per platform (write_all_posix.cpp, write_all_win32.cpp). True when everything was written.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrani {

bool WriteAll(std::intptr_t file, std::string_view bytes);

}  // namespace kestrani
