// The lines of a byte stream, for a connection that must not keep what a client sends beyond a
// bound: bytes are added as they are read; Next gives each whole line without its LF (and without
// a CR before it). A line longer than mostLineBytes is given with its first mostLineBytes + 1
// bytes only (so that its reader sees it is too long) and the rest up to its LF is dropped as it
// comes, so the buffer holds at most one bounded line and one read's bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrani {

class LineBuffer {
 public:
  explicit LineBuffer(std::size_t mostLineBytes) : mostLineBytes_(mostLineBytes) {}

  void Add(std::string_view bytes);
  std::optional<std::string> Next();
  // Whether a part of a line waits for its end.
  bool HasPartialLine() const { return !line_.empty() || dropping_; }

 private:
  std::size_t mostLineBytes_;
  std::string pending_;  // bytes added and not yet looked at
  std::size_t looked_ = 0;
  std::string line_;       // the line under way, at most mostLineBytes_ + 1 bytes
  bool dropping_ = false;  // the line under way is over the bound: its rest is dropped
};

}  // namespace kestrani
