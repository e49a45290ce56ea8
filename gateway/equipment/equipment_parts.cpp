#include "gateway/equipment/equipment_parts.h"

#include "gateway/common/printable_text.h"

namespace kestrani {

void MarkEquipmentOrigin(PageRequest& request, const std::string& input, std::string reference,
                         std::string details) {
  request.input = input;
  request.reference = std::move(reference);
  request.details = std::move(details);
}

std::string RefusalText(const Refusal& refusal) {
  switch (refusal.why) {
    case IntakeRefusal::kNoRecipient:
      return "no recipient";
    case IntakeRefusal::kBadRecipient:
      return "an address outside the pagers' range";
    case IntakeRefusal::kTooManyRecipients:
      return "too many recipients";
    case IntakeRefusal::kTextDoesNotFit:
      return "the text does not fit";
    case IntakeRefusal::kUnknownRecipient:
      return "unknown recipient " + PrintableAscii(refusal.recipient);
    case IntakeRefusal::kNoOneOnDuty:
      return "no one on duty in " + PrintableAscii(refusal.recipient);
  }
  return "refused";
}

std::optional<Recipient> MappedRecipient(const std::vector<CallMapping>& mapping,
                                         std::string_view callNumber) {
  for (const CallMapping& entry : mapping) {
    if (entry.callNumber == callNumber) return Recipient{entry.to.address, entry.to.name};
  }
  return std::nullopt;
}

}  // namespace kestrani
