// A request (page_request.h) as the pages that carry it, or the reason there are none. Pure.
//
// PlanPages checks the recipients (each once, in the order first given; within the range a frame
// carries; at most kMostRecipients of a client's), converts the text to Windows-1252 and cuts it
// into parts (page_text.h: refused when it does not fit, or fitted with "..." as the request asks),
// and gives each recipient every part in order, all with the request's due time and source.
#pragma once

#include <optional>
#include <vector>

#include "gateway/intake/page_request.h"
#include "gateway/page/page.h"

namespace kestrani {

struct PagePlan {
  std::optional<IntakeRefusal> refusal;  // set: no pages
  std::vector<NewPage> pages;
};

PagePlan PlanPages(const PageRequest& request);

}  // namespace kestrani
