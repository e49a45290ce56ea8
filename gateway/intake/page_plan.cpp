#include "gateway/intake/page_plan.h"

#include <algorithm>
#include <string>

#include "gateway/intake/page_text.h"
#include "gateway/page/page_bounds.h"

namespace kestrani {

namespace {

PagePlan Refused(IntakeRefusal refusal) {
  PagePlan plan;
  plan.refusal = refusal;
  return plan;
}

// The addresses of the recipients, each once in the order first given; a refusal otherwise.
std::optional<IntakeRefusal> ReadRecipients(const PageRequest& request,
                                            std::vector<std::int32_t>& addresses) {
  if (request.recipients.empty()) return IntakeRefusal::kNoRecipient;
  for (const Recipient& recipient : request.recipients) {
    if (!IsPagerAddress(recipient.address)) return IntakeRefusal::kBadRecipient;
    if (std::find(addresses.begin(), addresses.end(), recipient.address) == addresses.end()) {
      addresses.push_back(recipient.address);
    }
  }
  if (!request.recipientsConfigured && addresses.size() > kMostRecipients) {
    return IntakeRefusal::kTooManyRecipients;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> PartsOf(const PageText& text) {
  const std::string cp1252 = MessageBytesToCp1252(text.bytes);
  if (text.fit == TextFit::kCutToFit) return FitIntoParts(cp1252);
  return SplitIntoPages(cp1252);
}

}  // namespace

PagePlan PlanPages(const PageRequest& request) {
  std::vector<std::int32_t> addresses;
  if (const auto refusal = ReadRecipients(request, addresses)) return Refused(*refusal);
  const auto parts = PartsOf(request.text);
  if (!parts) return Refused(IntakeRefusal::kTextDoesNotFit);
  PagePlan plan;
  plan.pages.reserve(addresses.size() * parts->size());
  for (const std::int32_t address : addresses) {
    for (const std::string& part : *parts) {
      plan.pages.push_back({address, part, request.dueMs, request.source, request.priority, {}, 0});
    }
  }
  return plan;
}

}  // namespace kestrani
