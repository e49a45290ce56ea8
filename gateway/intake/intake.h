// The one way of a front end's request into the queue. Submit takes the config as it is at that
// moment (LiveConfig::Current, one for the whole request), makes the request's pages with it at
// the clock's time (PlanPages, page_plan.h: names resolved, each page its class, recipient and
// lifetime) and hands them to the QueueWriter: with the request's key (SubmitOnce) when it has
// one, else plainly (Submit).
//
// A refusal comes back at once (with the name at fault for an unknown recipient or a group with
// no one on duty): then nothing is submitted and done is never called. Otherwise done is called
// once, on the writer's thread, with the ids (in the order of the pages; for a repeat of a key,
// those stored with its first request and duplicate = true), or with nothing and the reason when
// the queue could not store them. Before done, once the commit is on disk, the intake counts in
// the metrics the pages accepted by the request's source (each part of each address is a page),
// or a suppressed duplicate for a repeat; a failed commit counts nothing. The caller posts its
// answer onto its own loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/config/live_config.h"
#include "gateway/intake/page_request.h"
#include "gateway/metrics/metrics.h"
#include "gateway/queue/queue_writer.h"

namespace kestrani {

class Intake {
 public:
  using Done = std::function<void(const std::optional<std::vector<std::int64_t>>& ids,
                                  bool duplicate, const std::string& reason)>;
  using Clock = std::function<UnixMs()>;

  Intake(QueueWriter& writer, Metrics& metrics, const LiveConfig& config, Clock clock = NowUnixMs);

  std::optional<Refusal> Submit(PageRequest request, Done done);

 private:
  QueueWriter& writer_;
  Metrics& metrics_;
  const LiveConfig& config_;
  Clock clock_;
};

}  // namespace kestrani
