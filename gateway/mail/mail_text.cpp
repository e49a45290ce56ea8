#include "gateway/mail/mail_text.h"

#include <utility>
#include <vector>

#include "gateway/mail/html_text.h"
#include "gateway/mail/mail_body.h"
#include "gateway/mail/mail_message.h"
#include "gateway/mail/mail_priority.h"

namespace kestrani {

namespace {

// The text parts of a mail in their order, and whether any other leaf part was there.
struct MailParts {
  GMimePart* plain = nullptr;
  GMimePart* html = nullptr;
  bool skipped = false;
};

// Deep enough for any mail a person or a device writes; a deeper one is read no further.
constexpr int kDeepestPart = 16;

void CollectParts(GMimeObject* object, int depth, MailParts& parts) {
  if (object == nullptr) return;
  if (depth > kDeepestPart) {
    parts.skipped = true;
    return;
  }
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
      CollectParts(g_mime_multipart_get_part(multipart, i), depth + 1, parts);
    }
    return;
  }
  if (!GMIME_IS_PART(object)) {  // a message/rfc822 inside the mail: a forwarded one
    parts.skipped = true;
    return;
  }
  GMimePart* part = GMIME_PART(object);
  GMimeContentType* type = g_mime_object_get_content_type(object);
  const bool text = type != nullptr && !g_mime_part_is_attachment(part);
  if (text && parts.plain == nullptr && g_mime_content_type_is_type(type, "text", "plain")) {
    parts.plain = part;
    return;
  }
  if (text && parts.html == nullptr && g_mime_content_type_is_type(type, "text", "html")) {
    parts.html = part;
    return;
  }
  parts.skipped = true;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string FirstFromAddress(GMimeMessage* message) {
  InternetAddressList* from = g_mime_message_get_from(message);
  if (from == nullptr || internet_address_list_length(from) < 1) return {};
  InternetAddress* address = internet_address_list_get_address(from, 0);
  if (!INTERNET_ADDRESS_IS_MAILBOX(address)) return {};
  return ValidUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
}

std::optional<Priority> PriorityOf(GMimeMessage* message) {
  GMimeObject* object = GMIME_OBJECT(message);
  PriorityHeaders headers;
  headers.priority = g_mime_object_get_header(object, "Priority");
  headers.xPriority = g_mime_object_get_header(object, "X-Priority");
  headers.importance = g_mime_object_get_header(object, "Importance");
  return PriorityOfHeaders(headers);
}

std::string Filled(std::string_view pattern,
                   const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  for (std::size_t pos = 0; pos < pattern.size() && out.size() <= kMostMailPageBytes;) {
    bool put = false;
    for (const auto& [name, value] : values) {
      if (pattern.compare(pos, name.size(), name) == 0) {
        out += value;
        pos += name.size();
        put = true;
        break;
      }
    }
    if (!put) out += pattern[pos++];
  }
  return out;
}

}  // namespace

std::optional<MailText> ReadMail(std::string_view message) {
  const GObjectPtr<GMimeMessage> parsed = ParseMail(message);
  if (!parsed) return std::nullopt;
  MailText mail;
  mail.messageId = ValidUtf8(g_mime_message_get_message_id(parsed.get()));
  mail.subject = ValidUtf8(g_mime_message_get_subject(parsed.get()));
  mail.from = FirstFromAddress(parsed.get());
  mail.priority = PriorityOf(parsed.get());
  MailParts parts;
  CollectParts(g_mime_message_get_mime_part(parsed.get()), 0, parts);
  if (parts.plain != nullptr) mail.body = PartText(parts.plain, kMostMailBodyBytes);
  // Some senders put an empty text/plain beside the HTML that carries the message.
  if (IsBlank(mail.body) && parts.html != nullptr) {
    mail.body = CutUtf8(HtmlText(PartText(parts.html, kMostMailBodyBytes)), kMostMailBodyBytes);
  }
  mail.attachmentsSkipped = parts.skipped;
  return mail;
}

std::string PageTextOf(const MailText& mail, std::string_view mode) {
  const std::string subject = OneLine(mail.subject, kMostMailPageBytes);
  const std::string body = PageLineOfBody(mail.body, kMostMailPageBytes);
  std::string text;
  if (mode == "subject") {
    text = subject;
  } else if (mode == "body") {
    text = body;
  } else if (mode.empty()) {
    text = subject.empty() || body.empty() ? subject + body : subject + " - " + body;
  } else {
    text = Filled(mode, {{"{subject}", subject},
                         {"{body}", body},
                         {"{from}", OneLine(mail.from, kMostMailPageBytes)}});
  }
  return OneLine(text, kMostMailPageBytes);
}

}  // namespace kestrani
