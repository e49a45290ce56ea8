// The JSON of the HTTP front end's page endpoints, as pure logic (nlohmann JSON; no I/O).
//
//   POST /v1/pages  {"address": 1234567, "message": "..."} or {"addresses": [...], ...},
//                   optional "hold_until" (RFC 3339). The message rules are SNPP's (page_text.h).
//   GET /v1/pages/{id}  the page's state and its attempts with times, outcomes and the answer
//                   bytes (hex).
// Errors are {"error": "...", "field": "..."} (field empty when no one field is at fault).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/queue/page_queue.h"

namespace kestrani {

struct PageRequest {
  int status = 202;  // 400 when the request is bad
  std::string error;
  std::string field;
  std::vector<NewPage> pages;  // source "http"
};

PageRequest ReadPageRequest(std::string_view body);

std::string ErrorJson(std::string_view error, std::string_view field);
std::string IdsJson(const std::vector<std::int64_t>& ids);  // {"ids": [...]}
std::string PageJson(const StoredPage& page, const std::vector<Attempt>& attempts);

}  // namespace kestrani
