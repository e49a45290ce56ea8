// A request (page_request.h) as the pages that carry it at a moment, or the reason there are
// none. Pure but for the system's zone data the roster reads for a group's shifts.
//
// PlanPages checks the entries the request names (within the range a frame carries; at most
// kMostRecipients of a client's, each counted once: an address by its number, a name without
// regard to case), resolves its names with the config at nowMs (recipients/roster.h: a pager's
// address, a group's members on duty; an unknown name or a group with no one on duty is refused
// with its name), keeps each address once in the order first reached, converts the text to
// Windows-1252 and cuts it into parts (page_text.h: refused when it does not fit, or fitted with
// "..." as the request asks), and gives each address every part in order, all with the request's
// due time, source and class, the recipient the address was asked for (empty for an address the
// request gave itself) and the lifetime of the class (ClassPolicyOf).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/config/config.h"
#include "gateway/intake/page_request.h"
#include "gateway/page/page.h"

namespace kestrani {

struct PagePlan {
  std::optional<IntakeRefusal> refusal;  // set: no pages
  std::string refusedRecipient;          // the name at fault (kUnknownRecipient, kNoOneOnDuty)
  std::vector<NewPage> pages;
};

PagePlan PlanPages(const PageRequest& request, const GatewayConfig& config, UnixMs nowMs);

// The refusal of a plan, with its name (set only when the plan was refused).
Refusal RefusalOf(const PagePlan& plan);

// kTextDoesNotFit when the text cannot be paged as the request's fit says; nothing when it can.
std::optional<IntakeRefusal> TextRefusal(const PageText& text);

}  // namespace kestrani
