// What a page needs of one received mail, and the page's text of it. Pure: no I/O.
//
// ReadMail reads the raw message (CR LF or LF line ends, as SMTP's DATA gave it) with GMime:
// the Message-ID without its angle brackets, the Subject decoded (RFC 2047) into UTF-8, the
// address of the first From, and the body: the first text/plain part that is no attachment,
// decoded from its transfer encoding and charset into UTF-8; where there is none, or its text is
// blank, the text of the first such text/html part (html_text.h). The body is at most
// kMostMailBodyBytes. Each text is valid UTF-8 with no NUL (a blank in its place), so that it may
// go where C strings go. Every other leaf part (an attachment, an image, a text with a disposition
// of attachment, a message inside the mail) is skipped and noted. The class from the priority
// headers (mail_priority.h). A broken structure gives what GMime could read of it; nothing only
// when it reads no message.
//
// PageTextOf gives the page's one line of a mail by a mode: "subject" the subject alone, "body"
// the body alone, "" the subject, " - " and the body's first lines (either alone when the other
// is empty); any other mode is a template in which {subject}, {body} and {from} are put in (as
// they are: a value is never read as the template). The body as mail_body.h's PageLineOfBody
// makes it, the subject with its control characters as blanks; the whole at most
// kMostMailPageBytes (the intake cuts it to the pages later).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/page/priority.h"

namespace kestrani {

constexpr std::size_t kMostMailBodyBytes = std::size_t{64} * 1024;
constexpr std::size_t kMostMailPageBytes = 480;

struct MailText {
  std::string messageId;  // empty when the mail has none
  std::string subject;
  std::string from;  // the address alone, e.g. "nurse@example.org"; empty when there is none
  std::string body;
  std::optional<Priority> priority;  // nothing when the headers ask for none
  bool attachmentsSkipped = false;
};

std::optional<MailText> ReadMail(std::string_view message);

std::string PageTextOf(const MailText& mail, std::string_view mode);

}  // namespace kestrani
