// The health of each input of the site's equipment (ESPA lines, TAP lines and listeners), for
// GET /metrics and the log. The inputs are named at start (Add, from the config, so the labels
// are a fixed set); the counts then come from the inputs on any thread:
//   kestranid_input_blocks_accepted_total{input,protocol}  blocks answered as taken (ACK)
//   kestranid_input_blocks_refused_total{input,protocol}   blocks refused (NAK or RS for what
//                                                          cannot be paged)
//   kestranid_input_checksum_errors_total{input,protocol}  blocks with a bad BCC or checksum
//   kestranid_input_link_up{input,protocol}                1 while the link has valid traffic
// LinkUp logs each change ("espa fire-panel: link up", "...: link quiet"). A name not added is
// not counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "gateway/common/log.h"

namespace kestrani {

class InputMetrics {
 public:
  enum class Count { kAccepted, kRefused, kChecksumError };

  // protocol: "espa", "tap". Before the inputs start.
  void Add(std::string name, std::string protocol);

  void Counted(std::string_view name, Count count);
  // up false after silence: why ("no valid traffic for 30 s").
  void LinkUp(std::string_view name, bool up, Log& log, std::string_view why = {});
  bool IsUp(std::string_view name) const;

  void Render(std::string& text) const;

 private:
  struct Input {
    std::string name;
    std::string protocol;
    std::atomic<std::int64_t> accepted{0};
    std::atomic<std::int64_t> refused{0};
    std::atomic<std::int64_t> checksumErrors{0};
    std::atomic<bool> up{false};
  };
  Input* Find(std::string_view name);
  const Input* Find(std::string_view name) const;

  std::deque<Input> inputs_;  // a deque: its entries stay where they are as it grows
};

}  // namespace kestrani
