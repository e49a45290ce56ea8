#include "gateway/intake/intake.h"

#include <memory>
#include <utility>

#include "gateway/intake/page_plan.h"

namespace kestrani {

namespace {

// done, after the pages of a commit (or the repeat of a key) are counted in metrics.
Intake::Done CountedFirst(Metrics& metrics, PageSource source, Intake::Done done) {
  return [&metrics, source, done = std::move(done)](
             const std::optional<std::vector<std::int64_t>>& ids, bool duplicate,
             const std::string& reason) {
    if (ids && duplicate) metrics.DuplicateSuppressed();
    if (ids && !duplicate) metrics.PagesAccepted(source, static_cast<std::int64_t>(ids->size()));
    done(ids, duplicate, reason);
  };
}

}  // namespace

Intake::Intake(QueueWriter& writer, Metrics& metrics, const LiveConfig& config, Clock clock)
    : writer_(writer), metrics_(metrics), config_(config), clock_(std::move(clock)) {}

std::optional<Refusal> Intake::Submit(PageRequest request, Done done) {
  const std::shared_ptr<const GatewayConfig> config = config_.Current();
  PagePlan plan = PlanPages(request, *config, clock_());
  if (plan.refusal) return RefusalOf(plan);
  Done counted = CountedFirst(metrics_, request.source, std::move(done));
  if (request.once) {
    writer_.SubmitOnce(std::move(plan.pages),
                       {std::move(request.once->key), request.once->windowMs}, std::move(counted));
    return std::nullopt;
  }
  writer_.Submit(
      std::move(plan.pages),
      [counted = std::move(counted)](const std::optional<std::vector<std::int64_t>>& ids,
                                     const std::string& reason) { counted(ids, false, reason); });
  return std::nullopt;
}

}  // namespace kestrani
