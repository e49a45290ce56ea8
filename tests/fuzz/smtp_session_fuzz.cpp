// Fuzzes the SMTP session with what a client may send: the first byte chooses the policy (its
// low bits the message bound, its next bit whether a domain policy is set, its top bit whether
// the commit succeeds); the rest is cut into lines at LF, a CR before it stripped, as the
// connection does. A mail the session gives is answered stored or not stored.
//
// Invariants: a reply is whole lines of a three-digit code, "-" on every line but the last,
// and bounded; a command line gets exactly one reply (none inside DATA, the "." that ends it
// a reply or a mail, never both); nothing comes after a close; a mail has between one and
// kMostRecipients recipients, each a known name or a pager address, and a message within the
// bound, without NUL, of CR LF lines none longer than kSmtpMostTextLineBytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/smtp/smtp_session.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kestrani;

namespace {

constexpr std::size_t kMostReplyBytes = 1024;

bool IsKnown(std::string_view name) {
  return name == "oncall" || name == "ward3";
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void RequireWellFormed(const std::string& reply) {
  FUZZ_REQUIRE(reply.size() <= kMostReplyBytes);
  std::size_t at = 0;
  while (at < reply.size()) {
    const std::size_t end = reply.find("\r\n", at);
    FUZZ_REQUIRE(end != std::string::npos && end - at >= 4);
    FUZZ_REQUIRE(IsDigit(reply[at]) && IsDigit(reply[at + 1]) && IsDigit(reply[at + 2]));
    const bool last = end + 2 == reply.size();
    FUZZ_REQUIRE(reply[at + 3] == (last ? ' ' : '-'));
    FUZZ_REQUIRE(reply.find_first_of("\r\n", at) == end);
    at = end + 2;
  }
}

void RequireSound(const SmtpMail& mail, std::size_t mostBytes) {
  FUZZ_REQUIRE(!mail.recipients.empty() && mail.recipients.size() <= kMostRecipients);
  for (const SmtpRecipient& to : mail.recipients) {
    FUZZ_REQUIRE(to.recipient.name.empty() ? IsPagerAddress(to.recipient.address)
                                           : IsKnown(to.recipient.name));
  }
  const std::string& message = mail.message;
  FUZZ_REQUIRE(message.size() <= mostBytes);
  FUZZ_REQUIRE(message.find('\0') == std::string::npos);
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t end = message.find("\r\n", at);
    FUZZ_REQUIRE(end != std::string::npos && end - at <= kSmtpMostTextLineBytes);
    at = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  SmtpPolicy policy;
  policy.knowsRecipient = IsKnown;
  policy.mostMessageBytes = std::size_t{64} << (data[0] & 0x07);
  if ((data[0] & 0x08) != 0) {
    policy.domainTaken = [](std::string_view domain) { return domain == "pager.example"; };
  }
  const bool committed = (data[0] & 0x80) == 0;
  SmtpSession session(policy, "pager.example");
  RequireWellFormed(session.Greeting());

  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool closed = false;
  bool inData = false;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t newline = std::min(input.find('\n', at), input.size());
    std::string_view line = input.substr(at, newline - at);
    at = newline + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const SmtpStep step = session.OnLine(line);
    RequireWellFormed(step.reply);
    if (closed) {
      FUZZ_REQUIRE(step.reply.empty() && !step.close && !step.submit);
      continue;
    }
    if (inData && line != ".") {
      FUZZ_REQUIRE(step.reply.empty() && !step.close && !step.submit);
      continue;
    }
    if (inData) {
      FUZZ_REQUIRE(step.reply.empty() != !step.submit);
      inData = false;
    } else {
      FUZZ_REQUIRE(!step.reply.empty() && !step.submit);
      inData = step.reply.rfind("354 ", 0) == 0;
    }
    if (step.submit) {
      RequireSound(*step.submit, policy.mostMessageBytes);
      RequireWellFormed(SmtpSession::OnStored(committed, (data[0] & 0x40) != 0));
    }
    closed = step.close;
  }
  return 0;
}
