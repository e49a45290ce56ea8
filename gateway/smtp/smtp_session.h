// One SMTP session (RFC 5321 as mail servers and monitoring tools use it) on the receiving side,
// as pure logic: lines in, replies out, no sockets, no clock of its own and no reading of the
// message (the mail room reads it). The connection splits what it reads on LF, strips a CR
// before it, hands each line over without them, sends each step's reply and closes when a step
// says so; it bounds its own read buffer and idle time.
//
// Commands in any case: EHLO (250 with PIPELINING, 8BITMIME, SIZE and ENHANCEDSTATUSCODES; no
// AUTH, no STARTTLS), HELO, MAIL FROM:<path> [SIZE=n] [BODY=7BIT|8BITMIME], RCPT TO:<path>,
// DATA, RSET, NOOP, QUIT (221 and close), VRFY (252), HELP (214). One reply per command line;
// the connection takes pipelined commands by reading on. A mail transaction needs a HELO or EHLO
// first (EHLO and HELO start it again); MAIL once per transaction, RCPT after it, DATA after an
// accepted RCPT (554 when every RCPT was refused); the others out of order are 503 5.5.1. An
// unknown command is 500 5.5.1, a bad argument 501 5.5.4 (a recipient without a domain
// 501 5.1.3), a MAIL or RCPT parameter not offered 555 5.5.4, a command line longer than
// kSmtpMostCommandBytes 500 5.5.2. The kSmtpMostErrors-th of these bad commands is answered
// 421 4.7.0 and the session is closed; refusals of a sender's size (552 5.3.4) or of recipients
// are no bad commands. The null sender <> is taken, a source route before a path dropped.
//
// RCPT: the local part names a pager or a group of the config (knowsRecipient) or, in digits, a
// pager address; "+alarm", "+high", "+normal" or "+low" after it (in any case) asks for that
// class. A local part that names none of these, or a domain the policy does not take, is
// 550 5.1.1 and the mail still goes to the other recipients: the gateway never relays. The
// same recipient with the same class given twice is taken once; beyond kMostRecipients
// (page_bounds.h) accepted in one mail, 452 4.5.3.
//
// DATA: after the 354, every line until a line "." is the message, its leading "." removed, each
// kept with CR LF after it; NUL bytes are dropped. A message over the policy's mostMessageBytes,
// or with a line over kSmtpMostTextLineBytes, is read to its end without being kept and then
// answered 552 5.3.4 (the size first) or 500 5.5.2. A message that ends well gives the step's
// mail to submit; the transaction is over then (the envelope starts again). The connection hands
// the mail on, reads no further line until the commit is done and sends OnStored's reply.
//
// Memory is bounded whatever comes: a command line is looked at, never kept; a transaction keeps
// at most kMostRecipients recipients and mostMessageBytes of message.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/intake/page_request.h"
#include "gateway/page/page_bounds.h"
#include "gateway/page/priority.h"

namespace kestrani {

// Line lengths as they come, without CR LF; the errors a session takes before it is closed.
constexpr std::size_t kSmtpMostCommandBytes = 512;
constexpr std::size_t kSmtpMostTextLineBytes = 1000;
constexpr int kSmtpMostErrors = 10;

struct SmtpPolicy {
  // Whether a name is a pager's or a group's of the config, asked at RCPT; empty: none is.
  std::function<bool(std::string_view name)> knowsRecipient;
  // Whether mail for a domain (in lower case) is taken, asked at RCPT; empty: any domain is.
  std::function<bool(std::string_view domain)> domainTaken;
  std::size_t mostMessageBytes = std::size_t{64} * 1024;  // also EHLO's SIZE
};

// A recipient RCPT accepted: its address as given, the parts of it, whom it pages and the class
// it asked for (nothing: the one the message gives, or normal).
struct SmtpRecipient {
  std::string mailbox;  // "oncall+alarm@pager.example", without the brackets
  std::string localPart;
  std::string domain;  // in lower case
  Recipient recipient;
  std::optional<Priority> priority;
};

// A mail whose DATA ended well: the envelope and the message as it came.
struct SmtpMail {
  std::string sender;  // MAIL FROM's path; empty for the null sender <>
  std::vector<SmtpRecipient> recipients;
  std::string message;  // CR LF line ends, dot-unstuffed, no NUL
};

struct SmtpStep {
  std::string reply;
  bool close = false;
  std::optional<SmtpMail> submit;  // set: hand it on, then send OnStored's reply
};

class SmtpSession {
 public:
  SmtpSession(SmtpPolicy policy, std::string greetingHost);

  std::string Greeting() const;  // "220 <host> ESMTP kestranid" CR LF

  // A line without its CR LF; after a step that closed, nothing.
  SmtpStep OnLine(std::string_view line);

  // The reply to the mail submitted: stored, stored before (a repeat of one already paged), or
  // not stored (a temporary failure, so that the sending server tries again).
  static std::string OnStored(bool committed, bool duplicate);

 private:
  enum class Stage { kGreeted, kIntroduced, kMail, kData };
  using Handler = SmtpStep (SmtpSession::*)(std::string_view argument);
  struct Command {
    const char* name;  // in capitals
    Handler handler;
  };
  static const Command kCommands[];

  SmtpStep OnAnyLine(std::string_view line);
  SmtpStep OnCommand(std::string_view line);
  SmtpStep OnTextLine(std::string_view line);
  SmtpStep EndOfData();
  SmtpStep OnEhlo(std::string_view argument);
  SmtpStep OnHelo(std::string_view argument);
  SmtpStep OnMail(std::string_view argument);
  SmtpStep OnRcpt(std::string_view argument);
  SmtpStep OnData(std::string_view argument);
  SmtpStep OnRset(std::string_view argument);
  SmtpStep OnQuit(std::string_view argument);
  SmtpStep OnVrfy(std::string_view argument);
  SmtpStep Bad(std::string_view line);
  void StartAgain();

  SmtpPolicy policy_;
  std::string host_;
  Stage stage_ = Stage::kGreeted;
  int errors_ = 0;
  SmtpMail mail_;              // the transaction under way
  std::size_t dataBytes_ = 0;  // of the message under way, kept or not
  bool lineTooLong_ = false;
  bool closed_ = false;
};

}  // namespace kestrani
