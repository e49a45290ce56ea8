// The parts of the SMTP front end between its socket and the intake: the bounded lines of a
// stream, a mail made into the intake's requests (a request per class, the Message-ID's key),
// and the one reply of what became of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/smtp/line_buffer.h"
#include "gateway/smtp/mail_outcome.h"
#include "gateway/smtp/mail_requests.h"

namespace kestrani {
namespace {

// Feeds each read into a LineBuffer bounded at most bytes and drains every whole line after each
// Add, so a line split over reads comes out once its end arrives; a tail with no line end is never
// returned, as the "c" of the first case shows.
std::vector<std::string> LinesOf(const std::vector<std::string>& reads, std::size_t most) {
  LineBuffer buffer(most);
  std::vector<std::string> lines;
  for (const std::string& read : reads) {
    buffer.Add(read);
    while (auto line = buffer.Next()) lines.push_back(*line);
  }
  return lines;
}

TEST(LineBuffer, GivesWholeLinesAndCutsTheLongOnesToOneByteOverTheBound) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
  };
  // With the bound of 5, a long line comes out as its first six bytes and the rest up to its line
  // end is dropped: "1234567890" plus "abcdef\r\n" gives "123456", then "next" as usual. In
  // "12345\r6789\r\n" the CR is the sixth byte, so it is kept as text and does not end the line.
  const Case cases[] = {
      {"CR LF and bare LF", {"a\r\nb\nc"}, {"a", "b"}},
      {"a line over several reads", {"HE", "LO x\r", "\n"}, {"HELO x"}},
      {"a CR inside a line stays", {"a\rb\r\n"}, {"a\rb"}},
      {"exactly the bound", {"12345\r\n"}, {"12345"}},
      {"one over the bound", {"123456\r\n"}, {"123456"}},
      {"far over, in pieces", {"1234567890", "abcdef\r\nnext\r\n"}, {"123456", "next"}},
      {"a CR at the cut is no line end", {"12345\r6789\r\n"}, {"12345\r"}},
      {"empty lines", {"\r\n\n"}, {"", ""}},
  };
  // Each case gets a fresh buffer through LinesOf; the name goes with a failure.
  for (const Case& c : cases) EXPECT_EQ(LinesOf(c.reads, 5), c.lines) << c.name;
}

// A recipient with no priority stands for a mailbox without a "+class", which the plan then puts
// in the class the headers give.
SmtpRecipient To(const std::string& mailbox, Recipient recipient,
                 std::optional<Priority> priority = std::nullopt) {
  SmtpRecipient to;
  to.mailbox = mailbox;
  to.recipient = std::move(recipient);
  to.priority = priority;
  return to;
}

// The headers are put before a fixed Subject, so each header passed must end in CR LF; with empty
// headers the mail carries the Subject alone.
SmtpMail MailOf(const std::string& headers, std::vector<SmtpRecipient> recipients) {
  SmtpMail mail;
  mail.sender = "ups@site.example";
  mail.recipients = std::move(recipients);
  mail.message = headers + "Subject: UPS on battery\r\n\r\nMains lost.\r\n";
  return mail;
}

TEST(MailRequests, ARequestForEachClassTheRecipientsAskFor) {
  // Two recipients have no class and one asks for kLow; the X-Priority of 1 is what puts the two
  // classless ones in kHigh, as the checks below show.
  const SmtpMail mail = MailOf("Message-ID: <a1@site>\r\nX-Priority: 1\r\n",
                               {To("oncall@pager.example", {0, "oncall"}),
                                To("8+low@pager.example", {8, ""}, Priority::kLow),
                                To("NIGHT@pager.example", {0, "night"})});
  // The 60000 comes back as once->windowMs; with "" the text joins subject and body, while the
  // "subject" setting below gives the subject alone.
  const MailPlan plan = PlanMail(mail, MailSettings{"", true, 60000});
  ASSERT_TRUE(plan.readable);
  EXPECT_EQ(plan.messageId, "a1@site");
  ASSERT_EQ(plan.requests.size(), 2U);
  // The headers' class for those without a "+class", in order of the classes.
  const PageRequest& high = plan.requests[0];
  EXPECT_EQ(high.priority, Priority::kHigh);
  ASSERT_EQ(high.recipients.size(), 2U);
  EXPECT_EQ(high.recipients[1].name, "night");
  // The subject, " - ", then the body without its CR LF.
  EXPECT_EQ(high.text.bytes, "UPS on battery - Mains lost.");
  EXPECT_EQ(high.text.fit, TextFit::kCutToFit);
  EXPECT_EQ(high.source, PageSource::kSmtp);
  ASSERT_TRUE(high.once);
  // The key is "mail:", the Message-ID without its angle brackets, the class, then each mailbox in
  // lower case ("NIGHT@" becomes "night@"), separated by spaces; the same Message-ID to other
  // mailboxes or in another class gives another key.
  EXPECT_EQ(high.once->key, "mail:a1@site high oncall@pager.example night@pager.example");
  EXPECT_EQ(high.once->windowMs, 60000);
  EXPECT_EQ(plan.requests[1].priority, Priority::kLow);
  EXPECT_EQ(plan.requests[1].once->key, "mail:a1@site low 8+low@pager.example");
  // Headers not taken: normal; no Message-ID: no key.
  const MailPlan plain =
      PlanMail(MailOf("", {To("oncall@x", {0, "oncall"})}), MailSettings{"subject", false, 60000});
  ASSERT_EQ(plain.requests.size(), 1U);
  EXPECT_EQ(plain.requests[0].priority, Priority::kNormal);
  EXPECT_FALSE(plain.requests[0].once);
  EXPECT_EQ(plain.requests[0].text.bytes, "UPS on battery");
}

// A MailOutcome gathers what became of each request and Reply picks one answer: a partial refusal
// beside a stored request is still 250, a repeat is "already paged", any request not stored makes
// it 451 even if others were stored, and with all refused an off-duty refusal (450, retry) comes
// before an unknown recipient (550).
TEST(MailOutcome, OneReplySaysWhatBecameOfTheRequests) {
  const Refusal offDuty{IntakeRefusal::kNoOneOnDuty, "night"};
  const Refusal unknown{IntakeRefusal::kUnknownRecipient, "gone"};
  MailOutcome stored;
  stored.Stored({1, 2}, false);
  stored.Refused(unknown);
  EXPECT_EQ(stored.Reply(), "250 2.0.0 Ok: queued\r\n");
  EXPECT_EQ(stored.Result(), SmtpMetrics::Mail::kAccepted);
  MailOutcome repeat;
  repeat.Stored({1}, true);
  EXPECT_EQ(repeat.Reply(), "250 2.0.0 Ok: already paged\r\n");
  EXPECT_EQ(repeat.Result(), SmtpMetrics::Mail::kDuplicate);
  MailOutcome partly;
  partly.Stored({1}, false);
  partly.NotStored();
  EXPECT_EQ(partly.Reply().substr(0, 9), "451 4.3.0");
  EXPECT_EQ(partly.Result(), SmtpMetrics::Mail::kDeferred);
  MailOutcome refused;
  refused.Refused(unknown);
  refused.Refused(offDuty);
  EXPECT_EQ(refused.Reply(), "450 4.2.1 No one is on duty in night now, try again later\r\n");
  EXPECT_EQ(refused.Result(), SmtpMetrics::Mail::kRefused);
  MailOutcome gone;
  gone.Refused(unknown);
  EXPECT_EQ(gone.Reply(), "550 5.1.1 gone: no such pager\r\n");
}

}  // namespace
}  // namespace kestrani
