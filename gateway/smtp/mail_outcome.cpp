#include "gateway/smtp/mail_outcome.h"

#include "gateway/smtp/smtp_session.h"

namespace kestrani {

void MailOutcome::Stored(const std::vector<std::int64_t>& ids, bool duplicate) {
  ids_.insert(ids_.end(), ids.begin(), ids.end());
  stored_ = true;
  allRepeats_ = allRepeats_ && duplicate;
}

void MailOutcome::NotStored() {
  notStored_ = true;
}

void MailOutcome::Refused(const Refusal& refusal) {
  std::optional<Refusal>& first =
      refusal.why == IntakeRefusal::kNoOneOnDuty ? noOneOnDuty_ : refusal_;
  if (!first) first = refusal;
}

std::string MailOutcome::RefusalReply(const Refusal& refusal) {
  switch (refusal.why) {
    case IntakeRefusal::kNoOneOnDuty:
      return "450 4.2.1 No one is on duty in " + refusal.recipient + " now, try again later";
    case IntakeRefusal::kTextDoesNotFit:
      return "554 5.6.0 The mail has no text to page";
    case IntakeRefusal::kTooManyRecipients:
      return "554 5.5.3 Too many recipients";
    case IntakeRefusal::kUnknownRecipient:
      return "550 5.1.1 " + refusal.recipient + ": no such pager";
    case IntakeRefusal::kNoRecipient:
    case IntakeRefusal::kBadRecipient:
      break;
  }
  return "550 5.1.1 No such pager";
}

std::string MailOutcome::Reply() const {
  if (notStored_) return SmtpSession::OnStored(false, false);
  if (stored_) return SmtpSession::OnStored(true, allRepeats_);
  if (noOneOnDuty_) return RefusalReply(*noOneOnDuty_) + "\r\n";
  if (refusal_) return RefusalReply(*refusal_) + "\r\n";
  return "554 5.6.0 The mail could not be read\r\n";
}

SmtpMetrics::Mail MailOutcome::Result() const {
  if (notStored_) return SmtpMetrics::Mail::kDeferred;
  if (stored_) return allRepeats_ ? SmtpMetrics::Mail::kDuplicate : SmtpMetrics::Mail::kAccepted;
  return SmtpMetrics::Mail::kRefused;
}

}  // namespace kestrani
