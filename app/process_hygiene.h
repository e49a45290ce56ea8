// What the whole process needs before anything else runs; main() calls it first thing.
//
// PrepareProcess on POSIX puts /dev/null behind any of the standard descriptors 0, 1 and 2 that
// is closed, so that the next descriptor opened (the serial port) cannot take its number: the
// console's lines would go out on the line, or the transmitter's answer would be read as keys. A
// closed input so becomes an input that has ended. It also ignores SIGPIPE, so that a write to a
// reader that has gone fails and is dropped, and the run goes on. On Windows it does nothing:
// there is no SIGPIPE, and a standard handle that is missing stays missing (GetStdHandle), so
// the port's handle never takes its place.
#pragma once

namespace kestrani {

void PrepareProcess();

}  // namespace kestrani
