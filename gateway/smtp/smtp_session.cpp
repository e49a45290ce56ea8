/*
 * Runs the receiving side of an SMTP session as a state machine over lines. OnLine sends each line
 * to OnTextLine while DATA is under way, else to OnCommand, which upper-cases the first word and
 * dispatches through kCommands or the fixed replies. Each handler returns an SmtpStep with the
 * reply text, whether to close and, when a DATA ends well, the mail to submit. The stage, the
 * error count and the transaction under way are their shared state: MAIL moves to kMail, DATA to
 * kData, and StartAgain drops the transaction back to kIntroduced (kGreeted before any HELO).
 */
#include "gateway/smtp/smtp_session.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "gateway/common/command_words.h"
#include "gateway/smtp/smtp_path.h"

namespace kestrani {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kHeloFirst[] = "503 5.5.1 Send HELO or EHLO first";
constexpr char kMailFirst[] = "503 5.5.1 Send MAIL first";
constexpr char kUnknownCommand[] = "500 5.5.1 Command unrecognized";
constexpr char kLineTooLong[] = "500 5.5.2 Line too long";
constexpr char kRecipientTaken[] = "250 2.1.5 Ok";
// A sum of at most 18 digits stays below 10^18, within a 64-bit size_t, so only the first 18 are
// summed and a longer value is too big outright.
constexpr std::size_t kMostSizeDigits = 18;  // more digits than this are over any limit

// Appends CR LF to one reply line; close asks the connection to hang up after sending it.
SmtpStep Reply(std::string_view line, bool close = false) {
  SmtpStep step;
  step.reply.reserve(line.size() + kLineEnd.size());
  step.reply.append(line).append(kLineEnd);
  step.close = close;
  return step;
}

std::string InCase(std::string_view text, int (*change)(int)) {
  std::string changed(text);
  for (char& c : changed) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return changed;
}

// Two recipients match only when they share a class and either name the same pager or group in any
// case or give the same digit address; a named one and an addressed one never match.
bool SameRecipient(const SmtpRecipient& a, const SmtpRecipient& b) {
  if (a.priority != b.priority || a.recipient.name.empty() != b.recipient.name.empty()) {
    return false;
  }
  if (a.recipient.name.empty()) return a.recipient.address == b.recipient.address;
  return InCase(a.recipient.name, std::tolower) == InCase(b.recipient.name, std::tolower);
}

// Whom a local part pages and the class its "+class" asks for; nothing when it names no pager,
// group or address, or asks for no class there is.
std::optional<SmtpRecipient> ReadLocalPart(std::string_view localPart, const SmtpPolicy& policy) {
  SmtpRecipient taken;
  std::string_view name = localPart;
  // The last "+" separates the class, so "a+b+high" asks for high for the name "a+b"; an unknown
  // class refuses the recipient outright.
  const std::size_t plus = localPart.rfind('+');
  if (plus != std::string_view::npos) {
    taken.priority = PriorityFromName(InCase(localPart.substr(plus + 1), std::tolower));
    if (!taken.priority) return std::nullopt;
    name = localPart.substr(0, plus);
  }
  // All digits means a pager address, not a name; digits that make no address are refused rather
  // than looked up.
  if (IsAllDigits(name)) {
    const auto address = PagerAddressFromDigits(name);
    if (!address) return std::nullopt;
    taken.recipient.address = *address;
  } else {
    if (name.empty() || !policy.knowsRecipient || !policy.knowsRecipient(name)) {
      return std::nullopt;
    }
    taken.recipient.name = std::string(name);
  }
  return taken;
}

// What MAIL's parameters (SIZE and BODY) say: the reply to one that is wrong, and whether the
// size given is over the limit.
struct MailParameters {
  std::optional<std::string> fault;
  bool tooBig = false;
};

MailParameters ReadMailParameters(std::string_view parameters, std::size_t mostBytes) {
  MailParameters read;
  std::string_view rest = parameters;
  // Stops at the first fault, so later parameters go unread; a SIZE over the limit does not stop
  // the loop.
  while (!rest.empty() && !read.fault) {
    const std::string_view word = FirstCommandWord(rest, rest);
    const std::size_t equals = word.find('=');
    const std::string key = InCase(word.substr(0, equals), std::toupper);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
    if (key == "SIZE") {
      if (!IsAllDigits(value)) {
        read.fault = "501 5.5.4 Syntax: SIZE=<bytes>";
        break;
      }
      std::size_t bytes = 0;
      for (const char digit : value.substr(0, kMostSizeDigits)) {
        bytes = bytes * 10 + static_cast<std::size_t>(digit - '0');
      }
      // Example: SIZE=1234 with a 65536-byte limit sums to 1234 and is not too big; a 19-digit
      // value is too big whatever its sum.
      read.tooBig = value.size() > kMostSizeDigits || bytes > mostBytes;
    } else if (key == "BODY") {
      const std::string body = InCase(value, std::toupper);
      if (body != "7BIT" && body != "8BITMIME") {
        read.fault = "501 5.5.4 Syntax: BODY=7BIT or BODY=8BITMIME";
      }
    } else {
      // Any key but SIZE or BODY, a bare word included, is 555.
      read.fault = "555 5.5.4 MAIL parameter not recognized";
    }
  }
  return read;
}

// The commands answered the same whatever their argument and the stage.
struct FixedReply {
  const char* name;
  const char* reply;
};
const FixedReply kFixedReplies[] = {
    {"NOOP", "250 2.0.0 Ok"},
    {"HELP", "214 2.0.0 Commands: EHLO HELO MAIL RCPT DATA RSET NOOP QUIT VRFY HELP"},
};

}  // namespace

// OnCommand looks these up by the upper-cased name; a name found neither here nor in kFixedReplies
// is an unknown command.
const SmtpSession::Command SmtpSession::kCommands[] = {
    {"EHLO", &SmtpSession::OnEhlo}, {"HELO", &SmtpSession::OnHelo}, {"MAIL", &SmtpSession::OnMail},
    {"RCPT", &SmtpSession::OnRcpt}, {"DATA", &SmtpSession::OnData}, {"RSET", &SmtpSession::OnRset},
    {"QUIT", &SmtpSession::OnQuit}, {"VRFY", &SmtpSession::OnVrfy},
};

SmtpSession::SmtpSession(SmtpPolicy policy, std::string greetingHost)
    : policy_(std::move(policy)), host_(std::move(greetingHost)) {}

std::string SmtpSession::Greeting() const {
  return Reply("220 " + host_ + " ESMTP kestranid").reply;
}

SmtpStep SmtpSession::OnLine(std::string_view line) {
  // Once a step has closed, every later line yields an empty step, so nothing further is answered.
  if (closed_) return {};
  SmtpStep step = OnAnyLine(line);
  closed_ = step.close;
  return step;
}

SmtpStep SmtpSession::OnAnyLine(std::string_view line) {
  if (stage_ == Stage::kData) return OnTextLine(line);
  // The command length limit holds only outside DATA; message lines have their own bound in
  // OnTextLine.
  if (line.size() > kSmtpMostCommandBytes) return Bad(kLineTooLong);
  return OnCommand(line);
}

SmtpStep SmtpSession::OnCommand(std::string_view line) {
  std::string_view argument;
  const std::string name = InCase(FirstCommandWord(line, argument), std::toupper);
  argument = TrimBlanksRight(argument);
  for (const Command& command : kCommands) {
    if (name == command.name) return (this->*command.handler)(argument);
  }
  // NOOP and HELP ignore argument and stage, so they are answered even before HELO.
  for (const FixedReply& fixed : kFixedReplies) {
    if (name == fixed.name) return Reply(fixed.reply);
  }
  return Bad(kUnknownCommand);
}

// A bad command's reply, counted; the one that reaches kSmtpMostErrors closes the session
// instead.
SmtpStep SmtpSession::Bad(std::string_view line) {
  // Only replies sent through here are counted; refusals such as 550, 552, 452 and 554 never close
  // the session.
  if (++errors_ >= kSmtpMostErrors) {
    return Reply("421 4.7.0 " + host_ + " Too many errors, closing the connection", true);
  }
  return Reply(line);
}

// A line of the message: kept, dot-unstuffed and without NUL, while the message is within its
// bounds; only counted once it is not.
SmtpStep SmtpSession::OnTextLine(std::string_view line) {
  if (line == ".") return EndOfData();
  if (line.size() > kSmtpMostTextLineBytes) {
    lineTooLong_ = true;
    // A too-long line is counted whole with its CR LF and never kept; the message is then answered
    // 500 5.5.2 unless its size is also over.
    dataBytes_ += line.size() + kLineEnd.size();
  } else {
    if (!line.empty() && line.front() == '.') line.remove_prefix(1);
    const auto nuls = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\0'));
    // Example: "..x" is unstuffed to ".x" and counts 2 + 2 = 4 bytes; dropped NULs are not
    // counted.
    dataBytes_ += line.size() - nuls + kLineEnd.size();
    if (!lineTooLong_ && dataBytes_ <= policy_.mostMessageBytes) {
      std::string& message = mail_.message;
      std::copy_if(line.begin(), line.end(), std::back_inserter(message),
                   [](char c) { return c != '\0'; });
      message.append(kLineEnd);
    }
  }
  // Once either bound is passed the kept text is freed; dataBytes_ only grows and lineTooLong_
  // stays set, so nothing more is kept before EndOfData.
  if (lineTooLong_ || dataBytes_ > policy_.mostMessageBytes) std::string().swap(mail_.message);
  return {};
}

SmtpStep SmtpSession::EndOfData() {
  SmtpStep step;
  // Size is checked before the long line, so a message over both gets 552.
  if (dataBytes_ > policy_.mostMessageBytes) {
    step = Reply("552 5.3.4 Message too big");
  } else if (lineTooLong_) {
    step = Reply(kLineTooLong);
  } else {
    step.submit = std::move(mail_);
  }
  // Runs after the mail was moved into the step, so the next transaction starts from an empty
  // envelope.
  StartAgain();
  return step;
}

// The transaction under way is dropped; a HELO or EHLO given stays.
void SmtpSession::StartAgain() {
  mail_ = SmtpMail();
  dataBytes_ = 0;
  lineTooLong_ = false;
  // Before any HELO or EHLO the stage stays kGreeted, so RSET cannot stand in for a greeting.
  if (stage_ != Stage::kGreeted) stage_ = Stage::kIntroduced;
}

SmtpStep SmtpSession::OnEhlo(std::string_view argument) {
  if (argument.empty()) return Bad("501 5.5.4 Syntax: EHLO hostname");
  stage_ = Stage::kIntroduced;
  StartAgain();
  SmtpStep step;
  // Every line but the last starts "250-" so the client reads one multi-line reply; SIZE
  // advertises the policy's mostMessageBytes.
  for (const std::string& line :
       {"250-" + host_, std::string("250-PIPELINING"), std::string("250-8BITMIME"),
        "250-SIZE " + std::to_string(policy_.mostMessageBytes),
        std::string("250 ENHANCEDSTATUSCODES")}) {
    step.reply.append(line).append(kLineEnd);
  }
  return step;
}

SmtpStep SmtpSession::OnHelo(std::string_view argument) {
  if (argument.empty()) return Bad("501 5.5.4 Syntax: HELO hostname");
  stage_ = Stage::kIntroduced;
  StartAgain();
  return Reply("250 " + host_);
}

SmtpStep SmtpSession::OnMail(std::string_view argument) {
  if (stage_ == Stage::kGreeted) return Bad(kHeloFirst);
  if (stage_ == Stage::kMail) return Bad("503 5.5.1 Sender already given");
  const auto from = ReadPathArgument(argument, "FROM:");
  if (!from) return Bad("501 5.5.4 Syntax: MAIL FROM:<address>");
  const MailParameters parameters = ReadMailParameters(from->parameters, policy_.mostMessageBytes);
  if (parameters.fault) return Bad(*parameters.fault);
  // A size over the limit is a plain 552: it is not counted as an error and opens no transaction.
  if (parameters.tooBig) return Reply("552 5.3.4 Message size exceeds the limit");
  mail_ = SmtpMail();
  mail_.sender = std::string(from->path);
  stage_ = Stage::kMail;
  return Reply("250 2.1.0 Ok");
}

SmtpStep SmtpSession::OnRcpt(std::string_view argument) {
  if (stage_ != Stage::kMail) return Bad(kMailFirst);
  const auto to = ReadPathArgument(argument, "TO:");
  if (!to) return Bad("501 5.5.4 Syntax: RCPT TO:<address>");
  if (!to->parameters.empty()) return Bad("555 5.5.4 RCPT parameter not recognized");
  const auto mailbox = SplitMailbox(to->path);
  if (!mailbox) return Bad("501 5.1.3 Bad recipient address syntax");
  // The domain is lower-cased before domainTaken and kept that way; the mailbox is kept as the
  // client gave it.
  const std::string domain = InCase(mailbox->domain, std::tolower);
  std::optional<SmtpRecipient> taken;
  // A domain not taken leaves taken empty, so it gets the same 550 as an unknown local part.
  if (!policy_.domainTaken || policy_.domainTaken(domain)) {
    taken = ReadLocalPart(mailbox->localPart, policy_);
  }
  if (!taken) return Reply("550 5.1.1 <" + std::string(to->path) + ">: no such pager");
  auto& recipients = mail_.recipients;
  const bool given =
      std::any_of(recipients.begin(), recipients.end(),
                  [&](const SmtpRecipient& other) { return SameRecipient(other, *taken); });
  // A repeat is answered 250 before the count check, so it still succeeds once kMostRecipients is
  // reached.
  if (given) return Reply(kRecipientTaken);
  if (recipients.size() >= kMostRecipients) return Reply("452 4.5.3 Too many recipients");
  taken->mailbox = std::string(to->path);
  taken->localPart = std::string(mailbox->localPart);
  taken->domain = domain;
  recipients.push_back(std::move(*taken));
  return Reply(kRecipientTaken);
}

SmtpStep SmtpSession::OnData(std::string_view argument) {
  if (stage_ != Stage::kMail) return Bad(kMailFirst);
  if (!argument.empty()) return Bad("501 5.5.4 Syntax: DATA");
  // When every RCPT was refused there are no recipients; this 554 is not counted as a bad command
  // and the stage stays kMail.
  if (mail_.recipients.empty()) return Reply("554 5.5.1 No valid recipients");
  stage_ = Stage::kData;
  dataBytes_ = 0;
  lineTooLong_ = false;
  return Reply("354 End data with <CR><LF>.<CR><LF>");
}

SmtpStep SmtpSession::OnRset(std::string_view argument) {
  if (!argument.empty()) return Bad("501 5.5.4 Syntax: RSET");
  StartAgain();
  return Reply("250 2.0.0 Ok");
}

SmtpStep SmtpSession::OnQuit(std::string_view argument) {
  if (!argument.empty()) return Bad("501 5.5.4 Syntax: QUIT");
  return Reply("221 2.0.0 Bye", true);
}

SmtpStep SmtpSession::OnVrfy(std::string_view argument) {
  if (argument.empty()) return Bad("501 5.5.4 Syntax: VRFY address");
  return Reply("252 2.5.2 Cannot VRFY; RCPT says whether an address is taken");
}

std::string SmtpSession::OnStored(bool committed, bool duplicate) {
  // 451 is temporary so the sending server tries again; a failed commit is answered so whatever
  // duplicate says.
  if (!committed) return Reply("451 4.3.0 Queue cannot store the mail now, try again later").reply;
  return Reply(duplicate ? "250 2.0.0 Ok: already paged" : "250 2.0.0 Ok: queued").reply;
}

}  // namespace kestrani
