// Keys from a byte stream (a terminal, a pipe, a file), with its end.
//
// Take decodes the bytes that were waiting together (KeyDecoder) and, once the stream has ended
// or failed, hands out what the decoder held back and then kEndOfInput, on that call and every
// later one: the end of the input counts as a key press and ends a line read.
#pragma once

#include <deque>
#include <string_view>

#include "console/key.h"
#include "console/key_decoder.h"

namespace kestrani {

class KeyStream {
 public:
  void Take(std::string_view waiting, bool ended, std::deque<Key>& keys);
  bool Ended() const { return ended_; }

 private:
  KeyDecoder decoder_;
  bool ended_ = false;
};

}  // namespace kestrani
