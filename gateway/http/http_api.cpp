#include "gateway/http/http_api.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "gateway/common/hex_bytes.h"
#include "gateway/common/listing_text.h"
#include "gateway/common/printable_text.h"
#include "gateway/http/rfc3339_time.h"
#include "gateway/intake/page_plan.h"
#include "gateway/page/page_bounds.h"

namespace kestrani {

namespace {

using Json = nlohmann::json;

constexpr std::array<const char*, 6> kKnownFields = {"address", "addresses", "to",
                                                     "message", "priority",  "hold_until"};

// What dump never throws on: every string here came from a parse (valid UTF-8) or from us.
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A JSON integer within the pager range (a float such as 1234567.0, a string, ... is none).
std::optional<std::int32_t> PagerAddress(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(kHighestAddress)) {
    return std::nullopt;  // beyond what a signed read would keep
  }
  const auto number = value.get<std::int64_t>();
  if (!IsPagerAddress(number)) return std::nullopt;
  return static_cast<std::int32_t>(number);
}

FieldRefusal BadTo() {
  return {"to must be a list of 1 to " + std::to_string(kMostRecipients) +
              " pager or group names (strings) or pager addresses from " + PagerAddressRangeText(),
          "to"};
}

// The recipients of "to": names (strings, the intake resolves them) and addresses, in the order
// given; the refusal otherwise.
std::optional<FieldRefusal> ReadTo(const Json& list, std::vector<Recipient>& recipients) {
  if (!list.is_array() || list.empty() || list.size() > kMostRecipients) return BadTo();
  for (const Json& item : list) {
    if (item.is_string() && !item.get_ref<const std::string&>().empty()) {
      recipients.push_back({0, item.get<std::string>()});
      continue;
    }
    const auto address = PagerAddress(item);
    if (!address) return BadTo();
    recipients.push_back({*address, {}});
  }
  return std::nullopt;
}

// The recipients of "address", "addresses" or "to" (exactly one of them), in the order given;
// the refusal otherwise.
std::optional<FieldRefusal> ReadRecipients(const Json& body, std::vector<Recipient>& recipients) {
  const bool one = body.contains("address");
  const bool many = body.contains("addresses");
  const bool to = body.contains("to");
  if (one + many + to != 1) return PagesRefusal({IntakeRefusal::kNoRecipient, {}});
  if (to) return ReadTo(body["to"], recipients);
  if (one) {
    const auto address = PagerAddress(body["address"]);
    if (!address) {
      return FieldRefusal{"address must be an integer from " + PagerAddressRangeText(), "address"};
    }
    recipients.push_back({*address, {}});
    return std::nullopt;
  }
  const Json& list = body["addresses"];
  if (!list.is_array() || list.empty() || list.size() > kMostRecipients) {
    return PagesRefusal({IntakeRefusal::kTooManyRecipients, {}});
  }
  for (const Json& item : list) {
    const auto address = PagerAddress(item);
    if (!address) return PagesRefusal({IntakeRefusal::kBadRecipient, {}});
    recipients.push_back({*address, {}});
  }
  return std::nullopt;
}

// The client's bytes of "message"; the refusal otherwise. Its length is the intake's to judge.
std::optional<FieldRefusal> ReadMessage(const Json& body, PageText& text) {
  if (!body.contains("message")) return FieldRefusal{"message is missing", "message"};
  const Json& message = body["message"];
  if (!message.is_string()) return FieldRefusal{"message must be a string", "message"};
  text.bytes = message.get_ref<const std::string&>();
  if (text.bytes.empty()) return FieldRefusal{"message is empty", "message"};
  text.fit = TextFit::kRefuseTooLong;
  return std::nullopt;
}

// The class of "priority" (absent or null: normal); the refusal otherwise.
std::optional<FieldRefusal> ReadPriority(const Json& body, Priority& priority) {
  priority = Priority::kNormal;
  if (!body.contains("priority") || body["priority"].is_null()) return std::nullopt;
  const Json& value = body["priority"];
  const auto named = value.is_string() ? PriorityFromName(value.get_ref<const std::string&>())
                                       : std::optional<Priority>();
  if (!named) return FieldRefusal{"priority must be alarm, high, normal or low", "priority"};
  priority = *named;
  return std::nullopt;
}

// The due time of "hold_until" (absent or null: at once); the refusal otherwise.
std::optional<FieldRefusal> ReadHoldUntil(const Json& body, UnixMs& dueMs) {
  dueMs = 0;
  if (!body.contains("hold_until") || body["hold_until"].is_null()) return std::nullopt;
  const Json& hold = body["hold_until"];
  const auto due =
      hold.is_string() ? ParseRfc3339(hold.get_ref<const std::string&>()) : std::optional<UnixMs>();
  if (!due) {
    return FieldRefusal{"hold_until must be an RFC 3339 time with an offset or Z", "hold_until"};
  }
  dueMs = *due;
  return std::nullopt;
}

// A name the request does not know: refused, so that a misspelt "hold_until" cannot page at once.
std::optional<std::string> UnknownField(const Json& body) {
  for (const auto& item : body.items()) {
    const auto* const known = std::find(kKnownFields.begin(), kKnownFields.end(), item.key());
    if (known == kKnownFields.end()) return item.key();
  }
  return std::nullopt;
}

// The fields in the order they are judged, the first refusal: the message (the intake judges its
// length) comes before priority and hold_until.
std::optional<FieldRefusal> ReadFields(const Json& body, PageRequest& request) {
  if (auto refused = ReadRecipients(body, request.recipients)) return refused;
  if (auto refused = ReadMessage(body, request.text)) return refused;
  auto refused = ReadPriority(body, request.priority);
  if (!refused) refused = ReadHoldUntil(body, request.dueMs);
  if (refused) {
    const std::optional<IntakeRefusal> message = TextRefusal(request.text);
    return message ? PagesRefusal({*message, {}}) : std::move(refused);
  }
  return std::nullopt;
}

}  // namespace

PostedPages ReadPageRequest(std::string_view body) {
  const Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return BadRequest<PostedPages>({"the body is not valid JSON", ""});
  if (!json.is_object()) return BadRequest<PostedPages>({"the body must be a JSON object", ""});
  if (const auto unknown = UnknownField(json)) {
    return BadRequest<PostedPages>({"unknown field", *unknown});
  }
  PostedPages read;
  read.request.source = PageSource::kHttp;
  if (auto refused = ReadFields(json, read.request)) {
    return BadRequest<PostedPages>(*refused);
  }
  return read;
}

FieldRefusal PagesRefusal(const Refusal& refusal) {
  switch (refusal.why) {
    case IntakeRefusal::kNoRecipient:
      return {"give exactly one of address, addresses or to", "address"};
    case IntakeRefusal::kBadRecipient:
      return {"each address must be an integer from " + PagerAddressRangeText(), "addresses"};
    case IntakeRefusal::kTooManyRecipients:
      return {"addresses must be a list of 1 to " + std::to_string(kMostRecipients) +
                  " pager addresses",
              "addresses"};
    case IntakeRefusal::kUnknownRecipient:
      return {"unknown recipient " + PrintableAscii(refusal.recipient), "to"};
    case IntakeRefusal::kNoOneOnDuty:
      return {"no one is on duty for " + PrintableAscii(refusal.recipient), "to"};
    case IntakeRefusal::kTextDoesNotFit:
      break;
  }
  return {"message is too long (more than four pages)", "message"};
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
  Json json{{"id", page.id},
            {"address", page.address},
            {"state", PageStateName(page.state)},
            {"source", PageSourceName(page.source)},
            {"accepted", UtcTimeText(page.acceptedMs)},
            {"due", UtcTimeText(page.dueMs)},
            {"expires", UtcTimeText(page.expiresMs)},
            {"priority", PriorityName(page.priority)},
            {"recipient", page.recipient.empty() ? Json(nullptr) : Json(page.recipient)},
            {"sent_with", page.sentWith == 0 ? Json(nullptr) : Json(page.sentWith)},
            {"attempt_count", page.attempts},
            {"attempts", std::move(tries)}};
  // The call of an equipment input, for its pages only.
  if (!page.input.empty()) json["input"] = page.input;
  if (!page.reference.empty()) json["reference"] = ShownCp1252(page.reference);
  if (!page.details.empty()) json["details"] = ShownCp1252(page.details);
  return Dump(json);
}

}  // namespace kestrani
