#include "gateway/espa/espa_call.h"

#include <utility>

#include "base/cp1252.h"
#include "gateway/page/page_bounds.h"

namespace kestrani {

namespace {

EspaCallRead Refused(EspaCallRefusal refusal) {
  EspaCallRead read;
  read.refusal = refusal;
  return read;
}

std::optional<Recipient> RecipientOf(std::string_view callAddress, const EspaPolicy& policy) {
  if (policy.mapCallAddress) {
    if (auto mapped = policy.mapCallAddress(callAddress)) return mapped;
  }
  if (const auto address = PagerAddressFromDigits(callAddress)) return Recipient{*address, {}};
  if (policy.knowsRecipient && policy.knowsRecipient(callAddress)) {
    return Recipient{0, std::string(callAddress)};
  }
  return std::nullopt;
}

std::optional<Priority> PriorityOf(std::optional<std::string_view> value) {
  if (!value) return Priority::kNormal;
  if (*value == "1") return Priority::kAlarm;
  if (*value == "2") return Priority::kHigh;
  if (*value == "3") return Priority::kNormal;
  return std::nullopt;
}

std::optional<EspaCallKind> KindOf(std::optional<std::string_view> value) {
  if (!value || *value == "2" || *value == "3") return EspaCallKind::kPage;
  if (*value == "1") return EspaCallKind::kCancel;
  return std::nullopt;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string utf8;
  utf8.reserve(latin1.size() * 2);
  for (const char c : latin1) AppendUtf8(utf8, static_cast<unsigned char>(c));
  return utf8;
}

}  // namespace

EspaCallRead ReadEspaCall(const EspaBlock& block, const EspaPolicy& policy) {
  if (block.header != EspaHeader::kCallToPager) return Refused(EspaCallRefusal::kNotACall);
  const auto callAddress = block.Value(EspaField::kCallAddress);
  if (!callAddress || callAddress->empty()) return Refused(EspaCallRefusal::kNoCallAddress);
  const auto kind = KindOf(block.Value(EspaField::kCallType));
  if (!kind) return Refused(EspaCallRefusal::kBadCallType);
  const auto priority = PriorityOf(block.Value(EspaField::kPriority));
  if (!priority) return Refused(EspaCallRefusal::kBadPriority);
  auto recipient = RecipientOf(*callAddress, policy);
  if (!recipient) return Refused(EspaCallRefusal::kUnknownRecipient);

  EspaCall call;
  call.kind = *kind;
  call.callAddress.assign(*callAddress);
  call.recipient = *recipient;
  call.beepCoding.assign(block.Value(EspaField::kBeepCoding).value_or(""));
  call.transmissions.assign(block.Value(EspaField::kTransmissions).value_or(""));
  if (call.kind == EspaCallKind::kPage) {
    call.request.recipients.push_back(std::move(*recipient));
    call.request.priority = *priority;
    call.request.text.bytes = Latin1ToUtf8(block.Value(EspaField::kMessage).value_or(""));
    call.request.text.fit = TextFit::kCutToFit;
    call.request.source = PageSource::kEspa;
  }
  EspaCallRead read;
  read.call = std::move(call);
  return read;
}

std::optional<std::string> EspaStatusRequestAddress(const EspaBlock& block) {
  if (block.header != EspaHeader::kStatusRequest) return std::nullopt;
  return std::string(block.Value(EspaField::kCallAddress).value_or(""));
}

std::optional<EspaBlock> EspaStatusInformation(std::string_view callAddress,
                                               const EspaStatus& status) {
  EspaBlock block;
  block.header = EspaHeader::kStatusInformation;
  if (!callAddress.empty()) {
    block.records.push_back({EspaField::kCallAddress, std::string(callAddress)});
  }
  if (status.call) {
    block.records.push_back(
        {EspaField::kCallStatus, std::string(1, static_cast<char>(*status.call))});
  }
  if (status.transmitterFailure) block.records.push_back({EspaField::kSystemStatus, "1"});
  if (block.records.empty()) return std::nullopt;
  return block;
}

}  // namespace kestrani
