#include "gateway/metrics/duration_histogram.h"

#include <algorithm>
#include <limits>

#include "gateway/metrics/exposition_text.h"

namespace kestrani {

void DurationHistogram::Observe(UnixMs durationMs) {
  const UnixMs ms = std::max<UnixMs>(durationMs, 0);
  const std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    if (ms <= kBuckets[i].boundMs) {
      ++within_[i];
      break;
    }
  }
  ++count_;
  // Saturates rather than wraps: the sum stays a sum, however long the gateway runs.
  sumMs_ = ms > std::numeric_limits<UnixMs>::max() - sumMs_ ? std::numeric_limits<UnixMs>::max()
                                                            : sumMs_ + ms;
}

void DurationHistogram::AppendSamples(std::string& text, std::string_view name,
                                      std::string_view labels) const {
  const std::string bucketName = std::string(name) + "_bucket";
  const std::string before = labels.empty() ? std::string() : std::string(labels) + ",";
  const std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    cumulative += within_[i];
    AppendSample(text, bucketName, before + LabelPair("le", kBuckets[i].le),
                 std::to_string(cumulative));
  }
  AppendSample(text, bucketName, before + LabelPair("le", "+Inf"), std::to_string(count_));
  AppendSample(text, std::string(name) + "_sum", labels, SecondsText(sumMs_));
  AppendSample(text, std::string(name) + "_count", labels, std::to_string(count_));
}

}  // namespace kestrani
