// What may stand at the path of a local socket before the socket is bound there. Nothing, or a
// socket nobody listens on (connect is refused: the leftover of a run that was killed), leaves
// the path free, the leftover removed. A socket that takes a connection is in use by another
// process; a file that is not a socket is never removed. The probe does not wait: a socket whose
// queue of connections is full is in use too.
#pragma once

#include <string>

namespace kestrani {

// True when the path is free for a new socket; false and the reason when it is not.
bool FreeSocketPath(const std::string& path, std::string& reason);

}  // namespace kestrani
