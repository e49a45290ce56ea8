#include "gateway/smtp/mail_requests.h"

#include <cctype>
#include <optional>
#include <utility>

#include "gateway/mail/mail_text.h"

namespace kestrani {

namespace {

// The longest key kept: a Message-ID is one header line, the recipients a bounded few.
constexpr std::size_t kMostKeyBytes = 4096;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

Priority ClassOf(const SmtpRecipient& recipient, const MailText& text,
                 const MailSettings& settings) {
  if (recipient.priority) return *recipient.priority;
  if (settings.priorityHeaders && text.priority) return *text.priority;
  return Priority::kNormal;
}

std::optional<OnceKey> KeyOf(const MailText& text, Priority priority,
                             const std::vector<const SmtpRecipient*>& recipients,
                             const MailSettings& settings) {
  if (text.messageId.empty()) return std::nullopt;
  std::string key = "mail:" + text.messageId + " " + std::string(PriorityName(priority));
  for (const SmtpRecipient* recipient : recipients) key += " " + Lower(recipient->mailbox);
  if (key.size() > kMostKeyBytes) key.resize(kMostKeyBytes);
  return OnceKey{std::move(key), settings.duplicateWindowMs};
}

}  // namespace

MailPlan PlanMail(const SmtpMail& mail, const MailSettings& settings) {
  MailPlan plan;
  const std::optional<MailText> text = ReadMail(mail.message);
  if (!text) return plan;
  plan.readable = true;
  plan.messageId = text->messageId;
  const std::string pageText = PageTextOf(*text, settings.mode);
  for (const Priority priority : kPriorities) {
    std::vector<const SmtpRecipient*> ofClass;
    for (const SmtpRecipient& recipient : mail.recipients) {
      if (ClassOf(recipient, *text, settings) == priority) ofClass.push_back(&recipient);
    }
    if (ofClass.empty()) continue;
    PageRequest request;
    for (const SmtpRecipient* recipient : ofClass)
      request.recipients.push_back(recipient->recipient);
    request.priority = priority;
    request.text = PageText{pageText, TextFit::kCutToFit};
    request.source = PageSource::kSmtp;
    request.once = KeyOf(*text, priority, ofClass, settings);
    plan.requests.push_back(std::move(request));
  }
  return plan;
}

}  // namespace kestrani
