#include "gateway/intake/intake.h"

#include <utility>

#include "gateway/intake/page_plan.h"

namespace kestrani {

Intake::Intake(QueueWriter& writer, Metrics& metrics) : writer_(writer), metrics_(metrics) {}

std::optional<IntakeRefusal> Intake::Submit(PageRequest request, Done done) {
  PagePlan plan = PlanPages(request);
  if (plan.refusal) return plan.refusal;
  QueueWriter::KeyedDone counted = [&metrics = metrics_, source = request.source,
                                    done = std::move(done)](
                                       const std::optional<std::vector<std::int64_t>>& ids,
                                       bool duplicate, const std::string& reason) {
    if (ids && duplicate) metrics.DuplicateSuppressed();
    if (ids && !duplicate) metrics.PagesAccepted(source, static_cast<std::int64_t>(ids->size()));
    done(ids, duplicate, reason);
  };
  if (request.once) {
    writer_.SubmitOnce(std::move(plan.pages), {request.once->key, request.once->windowMs},
                       std::move(counted));
  } else {
    writer_.Submit(
        std::move(plan.pages),
        [counted = std::move(counted)](const std::optional<std::vector<std::int64_t>>& ids,
                                       const std::string& reason) { counted(ids, false, reason); });
  }
  return std::nullopt;
}

}  // namespace kestrani
