// The lines the answer wait shows, and its key poll: shared by the wait on the port and by the
// replay of an answer that a gateway recorded, so that both show an answer alike.
//
// ShowEndOfMessage prints "End of msg " and the two bytes after the marker at area[0].
// ShowReceived appends area[0] to COMIN and prints its "Status: " line with STATUS.
// KeyEndsWait is the wait's key poll: on a terminal any key press, its end included; otherwise
// only a byte that arrived, since the end of a pipe or file is no one pressing a key.
#pragma once

namespace kestrani {

void ShowEndOfMessage(const unsigned char* area);
void ShowReceived(const unsigned char* area);
bool KeyEndsWait(bool interactive);

}  // namespace kestrani
