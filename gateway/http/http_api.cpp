#include "gateway/http/http_api.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "gateway/common/hex_bytes.h"
#include "gateway/common/listing_text.h"
#include "gateway/http/rfc3339_time.h"
#include "gateway/intake/page_text.h"

namespace kestrani {

namespace {

using Json = nlohmann::json;

constexpr std::int64_t kLowestAddress = 8;
constexpr std::int64_t kHighestAddress = 2097151;  // 21 bits
constexpr std::size_t kMostAddresses = 32;
constexpr std::array<const char*, 4> kKnownFields = {"address", "addresses", "message",
                                                     "hold_until"};

// What dump never throws on: every string here came from a parse (valid UTF-8) or from us.
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

PageRequest Refused(std::string error, std::string field) {
  PageRequest request;
  request.status = 400;
  request.error = std::move(error);
  request.field = std::move(field);
  return request;
}

std::optional<std::int32_t> PagerAddress(const Json& value) {
  std::int64_t number = 0;
  if (value.is_number_unsigned()) {
    const auto unsignedNumber = value.get<std::uint64_t>();
    if (unsignedNumber > static_cast<std::uint64_t>(kHighestAddress)) return std::nullopt;
    number = static_cast<std::int64_t>(unsignedNumber);
  } else if (value.is_number_integer()) {
    number = value.get<std::int64_t>();
  } else {
    return std::nullopt;  // a float (1234567.0 among them), a string, ...
  }
  if (number < kLowestAddress || number > kHighestAddress) return std::nullopt;
  return static_cast<std::int32_t>(number);
}

// The pagers of "address" or "addresses" (each once, in the order first given); an error
// (status 400) otherwise.
PageRequest ReadAddresses(const Json& body, std::vector<std::int32_t>& addresses) {
  const bool one = body.contains("address");
  const bool many = body.contains("addresses");
  if (one == many) return Refused("give either address or addresses", "address");
  if (one) {
    const auto address = PagerAddress(body["address"]);
    if (!address) return Refused("address must be an integer from 8 to 2097151", "address");
    addresses.push_back(*address);
    return {};
  }
  const Json& list = body["addresses"];
  if (!list.is_array() || list.empty() || list.size() > kMostAddresses) {
    return Refused("addresses must be a list of 1 to 32 pager addresses", "addresses");
  }
  for (const Json& item : list) {
    const auto address = PagerAddress(item);
    if (!address) return Refused("each address must be an integer from 8 to 2097151", "addresses");
    if (std::find(addresses.begin(), addresses.end(), *address) == addresses.end()) {
      addresses.push_back(*address);
    }
  }
  return {};
}

// The message's pages (page_text.h); an error (status 400) otherwise.
PageRequest ReadMessage(const Json& body, std::vector<std::string>& parts) {
  if (!body.contains("message")) return Refused("message is missing", "message");
  const Json& message = body["message"];
  if (!message.is_string()) return Refused("message must be a string", "message");
  const auto& text = message.get_ref<const std::string&>();
  if (text.empty()) return Refused("message is empty", "message");
  auto pages = SplitIntoPages(MessageBytesToCp1252(text));
  if (!pages) return Refused("message is too long (more than four pages)", "message");
  parts = std::move(*pages);
  return {};
}

// The due time of "hold_until" (absent or null: at once); an error (status 400) otherwise.
PageRequest ReadHoldUntil(const Json& body, UnixMs& dueMs) {
  dueMs = 0;
  if (!body.contains("hold_until") || body["hold_until"].is_null()) return {};
  const Json& hold = body["hold_until"];
  const auto due =
      hold.is_string() ? ParseRfc3339(hold.get_ref<const std::string&>()) : std::optional<UnixMs>();
  if (!due) {
    return Refused("hold_until must be an RFC 3339 time with an offset or Z", "hold_until");
  }
  dueMs = *due;
  return {};
}

// A name the request does not know: refused, so that a misspelt "hold_until" cannot page at once.
std::optional<std::string> UnknownField(const Json& body) {
  for (const auto& item : body.items()) {
    const auto* const known = std::find(kKnownFields.begin(), kKnownFields.end(), item.key());
    if (known == kKnownFields.end()) return item.key();
  }
  return std::nullopt;
}

std::vector<NewPage> PagesFor(const std::vector<std::int32_t>& addresses,
                              const std::vector<std::string>& parts, UnixMs dueMs) {
  std::vector<NewPage> pages;
  pages.reserve(addresses.size() * parts.size());
  for (const std::int32_t address : addresses) {
    for (const std::string& part : parts) pages.push_back({address, part, dueMs, "http"});
  }
  return pages;
}

}  // namespace

PageRequest ReadPageRequest(std::string_view body) {
  const Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return Refused("the body is not valid JSON", "");
  if (!json.is_object()) return Refused("the body must be a JSON object", "");
  if (const auto unknown = UnknownField(json)) return Refused("unknown field", *unknown);
  std::vector<std::int32_t> addresses;
  std::vector<std::string> parts;
  UnixMs dueMs = 0;
  for (PageRequest step :
       {ReadAddresses(json, addresses), ReadMessage(json, parts), ReadHoldUntil(json, dueMs)}) {
    if (step.status != 202) return step;
  }
  PageRequest request;
  request.pages = PagesFor(addresses, parts, dueMs);
  return request;
}

std::string ErrorJson(std::string_view error, std::string_view field) {
  return Dump(Json{{"error", error}, {"field", field}});
}

std::string IdsJson(const std::vector<std::int64_t>& ids) {
  return Dump(Json{{"ids", ids}});
}

std::string PageJson(const StoredPage& page, const std::vector<Attempt>& attempts) {
  Json tries = Json::array();
  for (const Attempt& attempt : attempts) {
    tries.push_back({{"at", UtcTimeText(attempt.atMs)},
                     {"outcome", AttemptOutcomeName(attempt.outcome)},
                     {"answer", HexPairs(attempt.answer)}});
  }
  // The message text is left out: a page can carry private data, and its sender has it.
  return Dump(Json{{"id", page.id},
                   {"address", page.address},
                   {"state", PageStateName(page.state)},
                   {"source", page.source},
                   {"accepted", UtcTimeText(page.acceptedMs)},
                   {"due", UtcTimeText(page.dueMs)},
                   {"expires", UtcTimeText(page.expiresMs)},
                   {"attempt_count", page.attempts},
                   {"attempts", std::move(tries)}});
}

}  // namespace kestrani
