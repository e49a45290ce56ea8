#include "gateway/intake/page_plan.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "gateway/intake/page_text.h"
#include "gateway/page/page_bounds.h"
#include "gateway/recipients/roster.h"

namespace kestrani {

namespace {

PagePlan Refused(IntakeRefusal refusal, std::string recipient = {}) {
  PagePlan plan;
  plan.refusal = refusal;
  plan.refusedRecipient = std::move(recipient);
  return plan;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool SameEntry(const Recipient& a, const Recipient& b) {
  if (a.name.empty() != b.name.empty()) return false;
  return a.name.empty() ? a.address == b.address : SameName(a.name, b.name);
}

// The entries the request names, each once in the order first given; a refusal when there are
// none, an address is outside the range, or a client named more than kMostRecipients.
std::optional<IntakeRefusal> ReadEntries(const PageRequest& request,
                                         std::vector<WantedRecipient>& wanted) {
  if (request.recipients.empty()) return IntakeRefusal::kNoRecipient;
  std::vector<const Recipient*> distinct;
  for (const Recipient& recipient : request.recipients) {
    if (recipient.name.empty() && !IsPagerAddress(recipient.address)) {
      return IntakeRefusal::kBadRecipient;
    }
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const Recipient* other) {
      return SameEntry(*other, recipient);
    });
    if (seen) continue;
    distinct.push_back(&recipient);
    wanted.push_back({recipient.address, recipient.name});
  }
  if (!request.recipientsConfigured && distinct.size() > kMostRecipients) {
    return IntakeRefusal::kTooManyRecipients;
  }
  return std::nullopt;
}

// The addresses the entries reach at nowMs, each once; a refusal naming the name at fault.
PagePlan Resolve(const std::vector<WantedRecipient>& wanted, const GatewayConfig& config,
                 UnixMs nowMs, std::vector<ResolvedRecipient>& addresses) {
  Resolution resolution = ResolveRecipients(config, wanted, nowMs);
  if (resolution.unknown) {
    return Refused(IntakeRefusal::kUnknownRecipient, std::move(resolution.failedName));
  }
  if (resolution.noOneOnDuty) {
    return Refused(IntakeRefusal::kNoOneOnDuty, std::move(resolution.failedName));
  }
  for (ResolvedRecipient& one : resolution.addresses) {
    if (!IsPagerAddress(one.address)) return Refused(IntakeRefusal::kBadRecipient);
    const bool seen =
        std::any_of(addresses.begin(), addresses.end(),
                    [&](const ResolvedRecipient& r) { return r.address == one.address; });
    if (!seen) addresses.push_back(std::move(one));
  }
  if (addresses.empty()) return Refused(IntakeRefusal::kNoRecipient);
  return {};
}

std::optional<std::vector<std::string>> PartsOf(const PageText& text) {
  const std::string cp1252 = MessageBytesToCp1252(text.bytes);
  if (text.fit == TextFit::kCutToFit) return FitIntoParts(cp1252);
  return SplitIntoPages(cp1252);
}

}  // namespace

PagePlan PlanPages(const PageRequest& request, const GatewayConfig& config, UnixMs nowMs) {
  std::vector<WantedRecipient> wanted;
  if (const auto refusal = ReadEntries(request, wanted)) return Refused(*refusal);
  std::vector<ResolvedRecipient> addresses;
  PagePlan resolved = Resolve(wanted, config, nowMs, addresses);
  if (resolved.refusal) return resolved;
  const auto parts = PartsOf(request.text);
  if (!parts) return Refused(IntakeRefusal::kTextDoesNotFit);
  const std::int64_t lifetimeMs = ClassPolicyOf(config, request.priority).expiryMs;
  PagePlan plan;
  plan.pages.reserve(addresses.size() * parts->size());
  for (const ResolvedRecipient& to : addresses) {
    for (const std::string& part : *parts) {
      plan.pages.push_back({to.address, part, request.dueMs, request.source, request.priority,
                            to.recipient, lifetimeMs, request.passCode, request.input,
                            request.reference, request.details});
    }
  }
  return plan;
}

Refusal RefusalOf(const PagePlan& plan) {
  return {plan.refusal.value_or(IntakeRefusal::kNoRecipient), plan.refusedRecipient};
}

std::optional<IntakeRefusal> TextRefusal(const PageText& text) {
  if (PartsOf(text)) return std::nullopt;
  return IntakeRefusal::kTextDoesNotFit;
}

}  // namespace kestrani
