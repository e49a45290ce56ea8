// The JSON of the HTTP front end's page endpoints, as pure logic (nlohmann JSON; no I/O).
//
//   POST /v1/pages  {"address": 1234567, "message": "..."}, {"addresses": [...], ...} or
//                   {"to": ["oncall", 1234567], ...} (names of the config's pagers and groups,
//                   which the intake resolves, or addresses; exactly one of the three), optional
//                   "priority" ("alarm", "high", "normal", the default, or "low") and
//                   "hold_until" (RFC 3339): read into the intake's request
//                   (intake/page_request.h); the message rules are SNPP's, the intake's.
//   GET /v1/pages/{id}  the page's state, class, the recipient it was asked for (null: the
//                   address itself), the page whose frame carried it (sent_with; null: its
//                   own) and its attempts with times, outcomes and the answer bytes (hex).
// Errors are {"error": "...", "field": "..."} (field empty when no one field is at fault).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/http/field_refusal.h"
#include "gateway/intake/page_request.h"
#include "gateway/page/page.h"

namespace kestrani {

struct PostedPages {
  int status = 202;  // 400 when the request is bad
  std::string error;
  std::string field;
  PageRequest request;  // source http
};

// The body as the intake's request; 400 with the field at fault when it is bad. A message the
// intake would refuse is named before a bad priority or hold_until, as the fields are read.
PostedPages ReadPageRequest(std::string_view body);

// What a 400 says when the intake refuses a POST /v1/pages.
// An unknown name, or a group with no one on duty, is named (in printable ASCII), field "to".
FieldRefusal PagesRefusal(const Refusal& refusal);

std::string ErrorJson(std::string_view error, std::string_view field);
std::string IdsJson(const std::vector<std::int64_t>& ids);  // {"ids": [...]}
std::string PageJson(const StoredPage& page, const std::vector<Attempt>& attempts);

}  // namespace kestrani
