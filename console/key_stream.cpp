/*
 * Once ended_ is set, later waiting bytes are ignored and every Take appends another kEndOfInput.
 */
#include "console/key_stream.h"

namespace kestrani {

void KeyStream::Take(std::string_view waiting, bool ended, std::deque<Key>& keys) {
  if (!ended_) {
    if (!waiting.empty()) decoder_.Feed(waiting, keys);
    if (ended) {
      decoder_.EndOfInput(keys);
      ended_ = true;
    }
  }
  if (ended_) keys.push_back({KeyKind::kEndOfInput, 0});
}

}  // namespace kestrani
