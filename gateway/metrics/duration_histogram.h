// A histogram of durations over fixed buckets suited to paging, from half a second to an hour:
// how many were at most each bound (cumulative), all of them, and their sum. Observe takes
// milliseconds (a negative duration, after the clock was set back, counts as 0). AppendSamples
// writes the family's _bucket (le from 0.5 to +Inf), _sum and _count lines for one label set,
// read together so that a scrape never sees a count its buckets do not add up to. Safe from any
// thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "gateway/common/clock.h"

namespace kestrani {

class DurationHistogram {
 public:
  struct Bucket {
    UnixMs boundMs;
    std::string_view le;  // the bound in seconds as the le label shows it
  };
  static constexpr std::array<Bucket, 12> kBuckets = {{{500, "0.5"},
                                                       {1000, "1"},
                                                       {2000, "2"},
                                                       {5000, "5"},
                                                       {10000, "10"},
                                                       {30000, "30"},
                                                       {60000, "60"},
                                                       {120000, "120"},
                                                       {300000, "300"},
                                                       {600000, "600"},
                                                       {1800000, "1800"},
                                                       {3600000, "3600"}}};

  void Observe(UnixMs durationMs);

  // labels: LabelPair joined by commas, or empty; le is put after them.
  void AppendSamples(std::string& text, std::string_view name, std::string_view labels) const;

 private:
  mutable std::mutex mutex_;
  std::array<std::uint64_t, kBuckets.size()> within_{};  // at most the bound, not cumulative
  std::uint64_t count_ = 0;
  UnixMs sumMs_ = 0;
};

}  // namespace kestrani
