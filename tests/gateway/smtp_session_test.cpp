/*
 * Drives SmtpSession as a line-by-line state machine: the greeting comes from Greeting, each later
 * line goes to OnLine, and the SmtpStep it returns carries the reply text, a finished mail to
 * submit, and whether to close. The final reply to a message is not in that step but comes from
 * the static OnStored once the mail is committed. An SmtpPolicy of callbacks decides which names
 * and domains are taken. The tests cover command order and syntax, how a recipient becomes a name
 * or address and a class, dot-unstuffing, size and line limits, and the error count that closes a
 * session.
 */
#include "gateway/smtp/smtp_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrani;

namespace {

const std::string kHost = "pager.example";
// SIZE 65536 is the default message bound, which a MAIL with SIZE=65537 is refused against.
const std::string kEhloReply =
    "250-pager.example\r\n250-PIPELINING\r\n250-8BITMIME\r\n250-SIZE 65536\r\n"
    "250 ENHANCEDSTATUSCODES\r\n";
const std::string kOk = "250 2.0.0 Ok\r\n";
const std::string kSenderOk = "250 2.1.0 Ok\r\n";
const std::string kRecipientOk = "250 2.1.5 Ok\r\n";
const std::string kGoAhead = "354 End data with <CR><LF>.<CR><LF>\r\n";
// Only a reply prefix, since the cases below compare starts.
const std::string kBadSequence = "503 5.5.1";

// Name checks are exact, so "ward3" and "Ward3" are taken but no other casing; "PAGER.example" is
// still accepted in the RecipientTable, so the domain reaches this check already folded.
SmtpPolicy Policy() {
  SmtpPolicy policy;
  policy.knowsRecipient = [](std::string_view name) {
    return name == "oncall" || name == "ward3" || name == "Ward3";
  };
  policy.domainTaken = [](std::string_view domain) { return domain == "pager.example"; };
  return policy;
}

// The replies to lines, one after the other as a pipelining client sends them, and the mail the
// last DATA gave.
struct Exchange {
  // The replies of all lines, in the order sent.
  std::string replies;
  // The last mail any step submitted.
  std::optional<SmtpMail> mail;
  // Stays true once any step asked to close.
  bool closed = false;
};

// Keeps feeding lines after a close, as a pipelining client would; the session then answers with
// empty replies, as the QUIT and too-many-errors tests show.
Exchange Send(SmtpSession& session, const std::vector<std::string>& lines) {
  Exchange exchange;
  for (const std::string& line : lines) {
    SmtpStep step = session.OnLine(line);
    exchange.replies += step.reply;
    if (step.submit) exchange.mail = std::move(step.submit);
    exchange.closed = exchange.closed || step.close;
  }
  return exchange;
}

// A session past HELO with one mail under way to oncall.
SmtpSession InTransaction(SmtpPolicy policy = Policy()) {
  // The three commands leave the session with a sender and the oncall recipient, ready for DATA or
  // more RCPTs.
  SmtpSession session(std::move(policy), kHost);
  const Exchange e = Send(session, {"HELO client.example", "MAIL FROM:<alert@client.example>",
                                    "RCPT TO:<oncall@pager.example>"});
  EXPECT_EQ(e.replies, "250 pager.example\r\n" + kSenderOk + kRecipientOk);
  return session;
}

// The part before the first CR LF, or the whole reply if it has none.
std::string FirstLine(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

TEST(SmtpSession, HappyPathByteExact) {
  SmtpSession session(Policy(), kHost);
  EXPECT_EQ(session.Greeting(), "220 pager.example ESMTP kestranid\r\n");
  const Exchange e = Send(session, {
                                       "EHLO client.example",
                                       "MAIL FROM:<alert@client.example> BODY=8BITMIME SIZE=300",
                                       "RCPT TO:<oncall+alarm@pager.example>",
                                       "RCPT TO:<1234567@Pager.Example>",
                                       "DATA",
                                       "Subject: Disk full",
                                       "",
                                       "/var is at 99%",
                                       ".",
                                   });
  // The final "." gets no reply here; it comes from OnStored after the commit.
  EXPECT_EQ(e.replies, kEhloReply + kSenderOk + kRecipientOk + kRecipientOk + kGoAhead);
  ASSERT_TRUE(e.mail);
  EXPECT_EQ(e.mail->sender, "alert@client.example");
  EXPECT_EQ(e.mail->message, "Subject: Disk full\r\n\r\n/var is at 99%\r\n");
  ASSERT_EQ(e.mail->recipients.size(), 2u);
  const SmtpRecipient& oncall = e.mail->recipients[0];
  EXPECT_EQ(oncall.mailbox, "oncall+alarm@pager.example");
  EXPECT_EQ(oncall.localPart, "oncall+alarm");
  EXPECT_EQ(oncall.domain, "pager.example");
  EXPECT_EQ(oncall.recipient.name, "oncall");
  // The "+alarm" suffix gives the class, and the name is the part before it.
  EXPECT_EQ(oncall.priority, Priority::kAlarm);
  const SmtpRecipient& pager = e.mail->recipients[1];
  EXPECT_EQ(pager.mailbox, "1234567@Pager.Example");
  // The mailbox keeps its case, but the domain is folded to lower case.
  EXPECT_EQ(pager.domain, "pager.example");
  // An all-digit local part becomes an address, not a name.
  EXPECT_TRUE(pager.recipient.name.empty());
  EXPECT_EQ(pager.recipient.address, 1234567);
  // No suffix, so no class: the plan decides it from the headers.
  EXPECT_EQ(pager.priority, std::nullopt);

  EXPECT_EQ(SmtpSession::OnStored(true, false), "250 2.0.0 Ok: queued\r\n");
  const Exchange quit = Send(session, {"QUIT"});
  EXPECT_EQ(quit.replies, "221 2.0.0 Bye\r\n");
  EXPECT_TRUE(quit.closed);
  // After QUIT the session answers nothing.
  EXPECT_EQ(session.OnLine("NOOP").reply, "");
}

// The stored flag decides: when nothing was stored, the duplicate flag changes nothing.
TEST(SmtpSession, StoredReplies) {
  EXPECT_EQ(SmtpSession::OnStored(true, false), "250 2.0.0 Ok: queued\r\n");
  EXPECT_EQ(SmtpSession::OnStored(true, true), "250 2.0.0 Ok: already paged\r\n");
  EXPECT_EQ(SmtpSession::OnStored(false, false),
            "451 4.3.0 Queue cannot store the mail now, try again later\r\n");
  EXPECT_EQ(SmtpSession::OnStored(false, true),
            "451 4.3.0 Queue cannot store the mail now, try again later\r\n");
}

// Commands match in any case, and the empty sender "<>" is accepted.
TEST(SmtpSession, CommandsInAnyCaseAndTheSmallOnes) {
  SmtpSession session(Policy(), kHost);
  const Exchange e = Send(session, {"helo client", "Noop", "vrfy oncall", "HeLp", "mail from:<>",
                                    "rcpt to:<ward3@pager.example>", "rset", "quit"});
  EXPECT_EQ(e.replies, "250 pager.example\r\n" + kOk +
                           "252 2.5.2 Cannot VRFY; RCPT says whether an address is taken\r\n"
                           "214 2.0.0 Commands: EHLO HELO MAIL RCPT DATA RSET NOOP QUIT VRFY "
                           "HELP\r\n" +
                           kSenderOk + kRecipientOk + kOk + "221 2.0.0 Bye\r\n");
  EXPECT_TRUE(e.closed);
}

// Each case: what comes before (after the greeting), then the line and the start of its reply.
TEST(SmtpSession, CommandsOutOfOrderAndBadSyntax) {
  struct Case {
    std::vector<std::string> before;
    std::string line;
    std::string reply;
  };
  const std::vector<std::string> introduced = {"EHLO c"};
  const std::vector<std::string> mail = {"EHLO c", "MAIL FROM:<a@b>"};
  // A repeated EHLO drops the envelope, as RSET does, so DATA after it needs MAIL again. A line of
  // kSmtpMostCommandBytes is taken, one byte more gets 500 5.5.2. SMTPUTF8 and NOTIFY get 555,
  // malformed or unknown parameter values 501, and a SIZE over the bound 552, even one too long
  // for any integer. A source route before the mailbox is accepted.
  const std::vector<Case> cases = {
      {{}, "MAIL FROM:<a@b>", "503 5.5.1 Send HELO or EHLO first"},
      {{}, "RCPT TO:<oncall@pager.example>", kBadSequence},
      {{}, "DATA", kBadSequence},
      {introduced, "RCPT TO:<oncall@pager.example>", "503 5.5.1 Send MAIL first"},
      {introduced, "DATA", "503 5.5.1 Send MAIL first"},
      {mail, "MAIL FROM:<a@b>", "503 5.5.1 Sender already given"},
      {mail, "DATA", "554 5.5.1 No valid recipients"},
      {{"EHLO c", "MAIL FROM:<a@b>", "RCPT TO:<nobody@pager.example>"},
       "DATA",
       "554 5.5.1 No valid recipients"},
      {{"EHLO c", "MAIL FROM:<a@b>", "RCPT TO:<oncall@pager.example>", "RSET"},
       "RCPT TO:<oncall@pager.example>",
       "503 5.5.1 Send MAIL first"},
      {{"EHLO c", "MAIL FROM:<a@b>", "RCPT TO:<oncall@pager.example>", "EHLO c"},
       "DATA",
       "503 5.5.1 Send MAIL first"},
      {{}, "EHLO", "501 5.5.4"},
      {{}, "HELO", "501 5.5.4"},
      {introduced, "MAIL", "501 5.5.4"},
      {introduced, "MAIL TO:<a@b>", "501 5.5.4"},
      {introduced, "MAIL FROM:<a@b", "501 5.5.4"},
      {introduced, "MAIL FROM:<a b@c>", "501 5.5.4"},
      {introduced, "MAIL FROM:<a@b>x", "501 5.5.4"},
      {introduced, "MAIL FROM:<a@b> SIZE=", "501 5.5.4"},
      {introduced, "MAIL FROM:<a@b> SIZE=12k", "501 5.5.4"},
      {introduced, "MAIL FROM:<a@b> BODY=BINARYMIME", "501 5.5.4"},
      {introduced, "MAIL FROM:<a@b> SMTPUTF8", "555 5.5.4"},
      {introduced, "MAIL FROM:<a@b> SIZE=65537", "552 5.3.4"},
      {introduced, "MAIL FROM:<a@b> SIZE=99999999999999999999999", "552 5.3.4"},
      {introduced, "MAIL FROM:<a@b> size=65536 body=7bit", "250 2.1.0"},
      {introduced, "MAIL FROM: <a@b>", "250 2.1.0"},
      {introduced, "MAIL FROM:a@b", "250 2.1.0"},
      {mail, "RCPT TO:<oncall@pager.example> NOTIFY=NEVER", "555 5.5.4"},
      {mail, "RCPT TO:<oncall>", "501 5.1.3"},
      {mail, "RCPT TO:<>", "501 5.1.3"},
      {mail, "RCPT TO:<@relay.example:oncall@pager.example>", "250 2.1.5"},
      {mail, "RCPT TO:oncall@pager.example", "250 2.1.5"},
      {mail, "DATA now", "501 5.5.4"},
      {introduced, "RSET now", "501 5.5.4"},
      {introduced, "QUIT now", "501 5.5.4"},
      {introduced, "VRFY", "501 5.5.4"},
      {introduced, "STARTTLS", "500 5.5.1 Command unrecognized"},
      {introduced, "AUTH PLAIN AGFsaWNlAHNlY3JldA==", "500 5.5.1"},
      {introduced, "", "500 5.5.1"},
      {introduced, "MAILFROM:<a@b>", "500 5.5.1"},
      {introduced, std::string(kSmtpMostCommandBytes + 1, 'X'), "500 5.5.2 Line too long"},
      {introduced, "NOOP " + std::string(kSmtpMostCommandBytes - 5, 'x'), "250 2.0.0"},
  };
  for (const Case& c : cases) {
    SmtpSession session(Policy(), kHost);
    Send(session, c.before);
    const SmtpStep step = session.OnLine(c.line);
    // rfind at 0 checks that the reply starts with the expected text.
    EXPECT_EQ(step.reply.rfind(c.reply, 0), 0u) << c.line.substr(0, 60) << ": " << step.reply;
    // Exactly one CR LF, at the end: each reply here is a single line.
    EXPECT_EQ(step.reply.find("\r\n"), step.reply.size() - 2) << c.line.substr(0, 60);
    EXPECT_FALSE(step.close);
    EXPECT_FALSE(step.submit);
  }
}

// Each case: the RCPT line, its reply, and whom an accepted one pages (a name, else the address)
// in which class.
TEST(SmtpSession, RecipientTable) {
  struct Case {
    std::string line;
    std::string reply;
    std::string name;
    std::int32_t address;
    std::optional<Priority> priority;
  };
  const auto refused = [](const std::string& mailbox) {
    return Case{"RCPT TO:<" + mailbox + ">", "550 5.1.1 <" + mailbox + ">: no such pager\r\n", "",
                0, std::nullopt};
  };
  // Leading zeros are dropped (0001234 pages 1234); 2097151 is taken and 2097152 is not, and 7 is
  // refused while 1234 is taken. Class names match in any case while the name keeps its case
  // ("Ward3"). An unknown class, an empty class or name, a "%" and a longer domain are each
  // refused.
  const std::vector<Case> cases = {
      {"RCPT TO:<oncall@pager.example>", kRecipientOk, "oncall", 0, std::nullopt},
      {"RCPT TO:<oncall+alarm@pager.example>", kRecipientOk, "oncall", 0, Priority::kAlarm},
      {"RCPT TO:<oncall+High@pager.example>", kRecipientOk, "oncall", 0, Priority::kHigh},
      {"RCPT TO:<ward3+normal@PAGER.example>", kRecipientOk, "ward3", 0, Priority::kNormal},
      {"rcpt to:<Ward3+LOW@pager.example>", kRecipientOk, "Ward3", 0, Priority::kLow},
      {"RCPT TO:<0001234@pager.example>", kRecipientOk, "", 1234, std::nullopt},
      {"RCPT TO:<2097151+alarm@pager.example>", kRecipientOk, "", 2097151, Priority::kAlarm},
      refused("nobody@pager.example"),
      refused("oncall+urgent@pager.example"),
      refused("oncall+@pager.example"),
      refused("+alarm@pager.example"),
      refused("7@pager.example"),
      refused("2097152@pager.example"),
      refused("oncall@elsewhere.example"),
      refused("oncall@pager.example.evil"),
      refused("oncall%other@pager.example"),
  };
  for (const Case& c : cases) {
    SmtpSession session(Policy(), kHost);
    Send(session, {"EHLO c", "MAIL FROM:<a@b>"});
    // The ward3 recipient always follows, so a mail goes even when the tested one is refused; an
    // accepted one is then recipients[0].
    const Exchange e = Send(session, {c.line, "RCPT TO:<ward3@pager.example>", "DATA", "x", "."});
    EXPECT_EQ(FirstLine(e.replies) + "\r\n", c.reply) << c.line;
    ASSERT_TRUE(e.mail) << c.line;  // a refused recipient leaves the others of the mail
    const bool accepted = c.reply == kRecipientOk;
    ASSERT_EQ(e.mail->recipients.size(), accepted ? 2u : 1u) << c.line;
    if (!accepted) continue;
    const SmtpRecipient& got = e.mail->recipients[0];
    EXPECT_EQ(got.recipient.name, c.name) << c.line;
    EXPECT_EQ(got.recipient.address, c.address) << c.line;
    EXPECT_EQ(got.priority, c.priority) << c.line;
  }
}

// A default policy takes any domain and numeric addresses but knows no names.
TEST(SmtpSession, AnyDomainWithoutDomainPolicyAndNoNamesWithoutNamePolicy) {
  SmtpSession session(SmtpPolicy(), kHost);
  const Exchange e = Send(session, {"EHLO c", "MAIL FROM:<a@b>", "RCPT TO:<1234@anywhere.example>",
                                    "RCPT TO:<oncall@anywhere.example>"});
  EXPECT_EQ(e.replies, kEhloReply + kSenderOk + kRecipientOk +
                           "550 5.1.1 <oncall@anywhere.example>: no such pager\r\n");
}

// oncall, ward3 and ward3+alarm make three, since Ward3 is ward3 again in the same class; the loop
// adds kMostRecipients - 3 more. A full list then gives 452 to a new pager, but an unknown one
// still gets 550, and 1003, already taken when i was 3, still gets 250.
TEST(SmtpSession, RecipientsAreBoundedAndTakenOnce) {
  SmtpSession session = InTransaction();
  // The same pager in the same class again is the one already taken, whatever its case.
  EXPECT_EQ(Send(session, {"RCPT TO:<oncall@pager.example>"}).replies, kRecipientOk);
  EXPECT_EQ(Send(session, {"RCPT TO:<ward3@pager.example>", "RCPT TO:<Ward3@pager.example>",
                           "RCPT TO:<ward3+alarm@pager.example>"})
                .replies,
            kRecipientOk + kRecipientOk + kRecipientOk);
  for (std::size_t i = 3; i < kMostRecipients; ++i) {
    ASSERT_EQ(session.OnLine("RCPT TO:<" + std::to_string(1000 + i) + "@pager.example>").reply,
              kRecipientOk);
  }
  EXPECT_EQ(Send(session, {"RCPT TO:<99999@pager.example>", "RCPT TO:<nobody@pager.example>",
                           "RCPT TO:<1003@pager.example>"})
                .replies,
            "452 4.5.3 Too many recipients\r\n"
            "550 5.1.1 <nobody@pager.example>: no such pager\r\n" +
                kRecipientOk);
  const Exchange e = Send(session, {"DATA", "x", "."});
  ASSERT_TRUE(e.mail);
  EXPECT_EQ(e.mail->recipients.size(), kMostRecipients);
}

// One leading dot is taken off ("..." keeps "..", ".single" keeps "single"), NULs are dropped
// ("n\0u\0l" becomes "nul"), only a lone "." ends the message (". " does not), QUIT inside it is
// text, and each line gets CR LF.
TEST(SmtpSession, DataIsDotUnstuffedAndNulFree) {
  SmtpSession session = InTransaction();
  EXPECT_EQ(session.OnLine("DATA").reply, kGoAhead);
  const std::vector<std::string> lines = {
      "..", "..leading dot", ".single", "...", "QUIT", std::string("n\0u\0l", 5), ". ", "", "end.",
  };
  for (const std::string& line : lines) {
    const SmtpStep step = session.OnLine(line);
    EXPECT_EQ(step.reply, "") << line;
    EXPECT_FALSE(step.close);
  }
  const SmtpStep end = session.OnLine(".");
  EXPECT_EQ(end.reply, "");  // OnStored's, once the commit is done
  ASSERT_TRUE(end.submit);
  EXPECT_EQ(end.submit->message,
            ".\r\n.leading dot\r\nsingle\r\n..\r\nQUIT\r\nnul\r\n \r\n\r\nend.\r\n");
  // The transaction is over: the next mail starts with MAIL.
  EXPECT_EQ(Send(session, {"RCPT TO:<oncall@pager.example>", "MAIL FROM:<>"}).replies,
            "503 5.5.1 Send MAIL first\r\n" + kSenderOk);
}

TEST(SmtpSession, EmptyMessageGoesAsItIs) {
  SmtpSession session = InTransaction();
  // A message with no lines is still submitted, empty.
  const Exchange e = Send(session, {"DATA", "."});
  ASSERT_TRUE(e.mail);
  EXPECT_EQ(e.mail->message, "");
}

// A message at its bound goes; one over it, by its size or a line, is read to its end and
// refused only then (the size first), and the session goes on.
TEST(SmtpSession, SizeAndLineLimits) {
  const std::string line98(98, 'a');  // 100 bytes with its CR LF
  const std::string longLine(kSmtpMostTextLineBytes + 1, 'b');
  const std::string longestLine(kSmtpMostTextLineBytes, 'c');
  const std::string tooBig = "552 5.3.4 Message too big\r\n";
  const std::string tooLong = "500 5.5.2 Line too long\r\n";
  const std::size_t kDefault = SmtpPolicy().mostMessageBytes;
  const std::string kAgain = kSenderOk + kRecipientOk + kGoAhead;
  struct Case {
    std::size_t mostBytes;
    std::vector<std::string> lines;
    std::string reply;  // empty: the mail goes, with kept bytes
    std::size_t kept;
  };
  // Bytes are counted after unstuffing and NUL removal, each line plus CR LF: line98 is 100 and
  // fits a bound of 100, and an added empty line makes 102, too big. An over-long line gets 500
  // wherever it stands, and a stuffing dot counts toward the line length. When the size and the
  // line both break their limits, the size is reported.
  const std::vector<Case> cases = {
      {100, {line98}, "", 100},
      {100, {"." + line98}, "", 100},  // the stuffing dot is no part of the message
      {100, {line98 + std::string(1, '\0')}, "", 100},
      {100, {line98, ""}, tooBig, 0},
      {100, {line98 + "a"}, tooBig, 0},
      {100, {longestLine}, tooBig, 0},
      {100, {line98, longLine}, tooBig, 0},
      {kDefault, {longestLine}, "", kSmtpMostTextLineBytes + 2},
      {kDefault, {longLine, "short"}, tooLong, 0},
      {kDefault, {"short", longLine}, tooLong, 0},
      {kDefault, {"." + longestLine}, tooLong, 0},  // as it came, with its dot
  };
  for (const Case& c : cases) {
    SmtpPolicy policy = Policy();
    policy.mostMessageBytes = c.mostBytes;
    SmtpSession session = InTransaction(policy);
    EXPECT_EQ(session.OnLine("DATA").reply, kGoAhead);
    for (const std::string& line : c.lines) EXPECT_EQ(session.OnLine(line).reply, "");
    const SmtpStep end = session.OnLine(".");
    // Bound, line count and last line length, to tell the failed case.
    const std::string name = std::to_string(c.mostBytes) + "/" + std::to_string(c.lines.size()) +
                             "/" + std::to_string(c.lines.back().size());
    EXPECT_EQ(end.reply, c.reply) << name;
    EXPECT_EQ(static_cast<bool>(end.submit), c.reply.empty()) << name;
    if (end.submit) {
      EXPECT_EQ(end.submit->message.size(), c.kept) << name;
    }
    EXPECT_FALSE(end.close);
    // After a refusal the transaction is over, and a new one works as usual.
    const Exchange again =
        Send(session, {"MAIL FROM:<>", "RCPT TO:<oncall@pager.example>", "DATA", "ok", "."});
    EXPECT_EQ(again.replies, kAgain) << name;
    ASSERT_TRUE(again.mail) << name;
    EXPECT_EQ(again.mail->message, "ok\r\n") << name;
  }
}

TEST(SmtpSession, HugeMessageKeepsNothingAndSaysSoAtTheEnd) {
  SmtpSession session = InTransaction();
  EXPECT_EQ(session.OnLine("DATA").reply, kGoAhead);
  const std::string line(kSmtpMostTextLineBytes, 'z');
  // No reply while the lines come, however many, and none is kept.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(session.OnLine(line).reply, "");
  const SmtpStep end = session.OnLine(".");
  EXPECT_EQ(end.reply, "552 5.3.4 Message too big\r\n");
  EXPECT_FALSE(end.submit);
}

// What a pipelining client sends after EHLO in one go, answered line by line in its order.
TEST(SmtpSession, PipelinedTransaction) {
  SmtpSession session(Policy(), kHost);
  const Exchange e =
      Send(session, {"EHLO client.example", "MAIL FROM:<monit@host.example>",
                     "RCPT TO:<nobody@pager.example>", "RCPT TO:<1234567@pager.example>", "DATA"});
  EXPECT_EQ(e.replies, kEhloReply + kSenderOk +
                           "550 5.1.1 <nobody@pager.example>: no such pager\r\n" + kRecipientOk +
                           kGoAhead);
  // RSET after the message is just 250, with no envelope left to drop.
  const Exchange data = Send(session, {"Subject: monit alert", "", "down", ".", "RSET", "QUIT"});
  ASSERT_TRUE(data.mail);
  EXPECT_EQ(data.mail->sender, "monit@host.example");
  ASSERT_EQ(data.mail->recipients.size(), 1u);
  EXPECT_EQ(data.mail->recipients[0].recipient.address, 1234567);
  EXPECT_EQ(data.replies, kOk + "221 2.0.0 Bye\r\n");
  EXPECT_TRUE(data.closed);
}

TEST(SmtpSession, ResetKeepsTheGreetingAndDropsTheEnvelope) {
  SmtpSession session = InTransaction();
  // DATA right after RSET needs MAIL, not HELO: the greeting is kept.
  const Exchange e = Send(session, {"RSET", "DATA", "MAIL FROM:<b@c>",
                                    "RCPT TO:<ward3@pager.example>", "DATA", "y", "."});
  EXPECT_EQ(e.replies, kOk + "503 5.5.1 Send MAIL first\r\n" + kSenderOk + kRecipientOk + kGoAhead);
  ASSERT_TRUE(e.mail);
  EXPECT_EQ(e.mail->sender, "b@c");
  ASSERT_EQ(e.mail->recipients.size(), 1u);
  EXPECT_EQ(e.mail->recipients[0].recipient.name, "ward3");
}

// Bad commands close the session at the tenth; refused recipients are no bad commands.
TEST(SmtpSession, TooManyErrorsClose) {
  SmtpSession session(Policy(), kHost);
  // The MAIL before HELO is the first error; after HELO and MAIL, the refused RCPTs count none.
  for (int i = 0; i < 3 * kSmtpMostErrors; ++i) {
    ASSERT_FALSE(session.OnLine(i == 0 ? "MAIL FROM:<a@b>" : "RCPT TO:<x@pager.example>").close);
    if (i == 0) Send(session, {"HELO c", "MAIL FROM:<a@b>"});
  }
  // Adds kSmtpMostErrors - 2 errors, alternating an unknown command and a second sender, which
  // brings the count to kSmtpMostErrors - 1.
  for (int i = 1; i < kSmtpMostErrors - 1; ++i) {
    const SmtpStep step = session.OnLine(i % 2 ? "BOGUS" : "MAIL FROM:<c@d>");
    ASSERT_FALSE(step.close) << i;
  }
  // A bare EHLO is a syntax error and reaches the limit, so the session closes with 421.
  const SmtpStep last = session.OnLine("EHLO");
  EXPECT_EQ(last.reply, "421 4.7.0 pager.example Too many errors, closing the connection\r\n");
  EXPECT_TRUE(last.close);
  EXPECT_EQ(session.OnLine("QUIT").reply, "");
}

}  // namespace
