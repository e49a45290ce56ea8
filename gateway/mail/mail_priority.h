// The class a mail's headers ask for. Pure.
//
// PriorityOfHeaders: from "Priority:" (urgent: high, normal, non-urgent: low), else from
// "X-Priority:" (its first digit: 1 and 2 high, 3 normal, 4 and 5 low), else from "Importance:"
// (high, normal, low), each read without regard to case or blanks around it; the first of them
// that reads decides. Nothing when none does. A mail never asks for alarm: that class is the
// site's to give.
#pragma once

#include <optional>
#include <string_view>

#include "gateway/page/priority.h"

namespace kestrani {

// Each header's value as the mail gave it; nullptr where it has none.
struct PriorityHeaders {
  const char* priority = nullptr;
  const char* xPriority = nullptr;
  const char* importance = nullptr;
};

std::optional<Priority> PriorityOfHeaders(const PriorityHeaders& headers);

}  // namespace kestrani
