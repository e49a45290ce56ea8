// A mail whose DATA ended well, made into the intake's requests (intake/page_request.h): the
// message read by the mail room (mail/mail_text.h), its text made by the site's mode
// (mail_text), one request for each class the recipients ask for (a "+class" of the address;
// else the class of the message's priority headers where the site takes them; else normal), each
// with the mail's recipients of that class in the order of RCPT, source smtp, the text cut to
// what the pages hold.
//
// A mail with a Message-ID gives each request a key of the Message-ID, the class and its
// recipients, kept for the duplicate window: the same mail again (a mail server that tries again
// after a lost answer) pages no one twice, while a mail server that splits one mail's recipients
// over two transactions still has each of them paged. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/intake/page_request.h"
#include "gateway/smtp/smtp_session.h"

namespace kestrani {

struct MailSettings {
  std::string mode;  // mail_text: "", "subject", "body" or a template
  bool priorityHeaders = true;
  UnixMs duplicateWindowMs = 0;
};

struct MailPlan {
  bool readable = false;  // false: GMime read no message at all, so no request
  std::string messageId;  // as the mail gave it, for the log; empty: none
  std::vector<PageRequest> requests;
};

MailPlan PlanMail(const SmtpMail& mail, const MailSettings& settings);

}  // namespace kestrani
