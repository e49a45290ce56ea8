// A received mail read into what a page needs (ReadMail) and the page's line of it (PageTextOf).
#include "gateway/mail/mail_text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "gateway/mail/html_text.h"
#include "tests/gateway/mail_samples.h"

using namespace kestrani;

namespace {

constexpr char kNulMail[] = "Subject: Nul\nMessage-ID: <abc.1@example.org>\n\nbefore\0after\n";

struct MailCase {
  const char* what;
  std::string raw;
  std::string subject;
  std::string body;  // as PageTextOf's "body" gives it
  bool skipped;
};

const MailCase kMails[] = {
    {"plain",
     Crlf("From: Ward 3 <ward3@example.org>\nTo: duty@pager\nSubject: Bed 12 calls\n"
          "Message-ID: <abc.1@example.org>\n\nPlease come.\n"),
     "Bed 12 calls", "Please come.", false},
    {"bare LF line ends",
     "From: ward3@example.org\nSubject: Bed 12 calls\nMessage-ID: <abc.1@example.org>\n\n"
     "Please\ncome.\n",
     "Bed 12 calls", "Please come.", false},
    {"quoted-printable UTF-8",
     Crlf("Subject: Fever\nMessage-ID: <abc.1@example.org>\nMIME-Version: 1.0\n"
          "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
          "Temperatur =C3=BCber 40=\n Grad\n"),
     "Fever",
     "Temperatur \xC3\xBC"
     "ber 40 Grad",
     false},
    {"base64",
     Crlf("Subject: Two lines\nMessage-ID: <abc.1@example.org>\nMIME-Version: 1.0\n"
          "Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: base64\n\n"
          "Zmlyc3QgbGluZQpzZWNvbmQgbGluZQo=\n"),
     "Two lines", "first line second line", false},
    {"ISO-8859-1 body and subject",
     Crlf("Subject: =?ISO-8859-1?Q?K=FChlraum_Alarm?=\nMessage-ID: <abc.1@example.org>\n"
          "MIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-8859-1\n"
          "Content-Transfer-Encoding: 8bit\n\nCaf\xE9 door open\n"),
     "K\xC3\xBChlraum Alarm", "Caf\xC3\xA9 door open", false},
    {"UTF-8 subject in base64 words",
     Crlf("Subject: =?UTF-8?B?WmltbWVyIDU6IFBhdGllbnQgZ2VzdMO8cnp0?=\n"
          "Message-ID: <abc.1@example.org>\n\nCome.\n"),
     "Zimmer 5: Patient gest\xC3\xBCrzt", "Come.", false},
    {"HTML only",
     Crlf("Subject: Disk\nMessage-ID: <abc.1@example.org>\nMIME-Version: 1.0\n"
          "Content-Type: text/html; charset=utf-8\n\n"
          "<html><head><style>p { color: red }</style></head>\n<body><p>Server &amp; disk</p>"
          "<p>down&nbsp;now&#33;</p>\n</body></html>\n"),
     "Disk", "Server & disk down now!", false},
    {"multipart/alternative: plain wins",
     Crlf("Subject: Alt\nMessage-ID: <abc.1@example.org>\nMIME-Version: 1.0\n"
          "Content-Type: multipart/alternative; boundary=\"b1\"\n\n--b1\n"
          "Content-Type: text/html; charset=utf-8\n\n<p>the HTML</p>\n--b1\n"
          "Content-Type: text/plain; charset=utf-8\n\nthe plain text\n--b1--\n"),
     "Alt", "the plain text", false},
    {"an attachment is skipped",
     Crlf("Subject: Report\nMessage-ID: <abc.1@example.org>\nMIME-Version: 1.0\n"
          "Content-Type: multipart/mixed; boundary=\"b2\"\n\n--b2\n"
          "Content-Type: application/pdf; name=r.pdf\nContent-Disposition: attachment\n"
          "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQgbm90IHRleHQ=\n--b2\n"
          "Content-Type: text/plain\nContent-Disposition: attachment; filename=log.txt\n\n"
          "a log file\n--b2\nContent-Type: text/plain\n\nSee the report.\n--b2--\n"),
     "Report", "See the report.", true},
    {"signature and quotes dropped",
     Crlf("Subject: Re: Bed 12\nMessage-ID: <abc.1@example.org>\n\nOn my way.\n\n"
          "On Mon, 14 Dec 2026, Ward 3 wrote:\n> Bed 12 calls\n> again\n\n-- \nDr. Smith\n"
          "Phone 123\n"),
     "Re: Bed 12", "On my way.", false},
    {"NUL bytes", std::string(kNulMail, sizeof kNulMail - 1), "Nul", "before after", false},
    {"no closing boundary: what there is",
     Crlf("Subject: Cut\nMessage-ID: <abc.1@example.org>\nMIME-Version: 1.0\n"
          "Content-Type: multipart/mixed; boundary=\"b3\"\n\n--b3\nContent-Type: text/plain\n\n"
          "cut short\n"),
     "Cut", "cut short", false},
    {"unknown charset: the bytes as they are",
     Crlf("Subject: X\nMessage-ID: <abc.1@example.org>\n"
          "Content-Type: text/plain; charset=x-no-such-set\n\nplain ascii\n"),
     "X", "plain ascii", false},
};

TEST(MailTextTest, ReadsTheMailsOfTheTable) {
  for (const MailCase& c : kMails) {
    const std::optional<MailText> mail = ReadMail(c.raw);
    ASSERT_TRUE(mail.has_value()) << c.what;
    EXPECT_EQ(mail->messageId, "abc.1@example.org") << c.what;
    EXPECT_EQ(mail->subject, c.subject) << c.what;
    EXPECT_EQ(PageTextOf(*mail, "body"), c.body) << c.what;
    EXPECT_EQ(mail->attachmentsSkipped, c.skipped) << c.what;
    EXPECT_TRUE(g_utf8_validate(mail->body.data(), static_cast<gssize>(mail->body.size()), nullptr))
        << c.what;  // no NUL either: GLib counts it invalid
  }
}

TEST(MailTextTest, ReadsTheSenderAndAMailWithoutMessageId) {
  const auto mail =
      ReadMail(Crlf("From: \"Ward 3\" <ward3@example.org>, other@example.org\n"
                    "Subject: Hi\n\nText\n"));
  ASSERT_TRUE(mail.has_value());
  EXPECT_EQ(mail->messageId, "");
  EXPECT_EQ(mail->from, "ward3@example.org");
  EXPECT_EQ(mail->body, "Text\r\n");
}

TEST(MailTextTest, SurvivesBrokenStructures) {
  const std::string cases[] = {
      "",
      "no header at all",
      "Content-Type: multipart/mixed\n\n--x\n\nbody without a boundary parameter\n",
      std::string("Content-Type: multipart/mixed; boundary=a\n\n--a\n") +
          "Content-Type: multipart/mixed; boundary=a\n\n--a\n--a--\n",
      "Content-Transfer-Encoding: base64\n\n!!!not base64 at all===\n",
      "Content-Type: text/plain; charset=utf-8\n\n\xFF\xFE broken \xC3\n",
      std::string(3000, '\n') + std::string(5000, '>'),
  };
  for (const std::string& raw : cases) {
    const auto mail = ReadMail(raw);
    if (!mail) continue;  // nothing is fine; a crash or invalid text is not
    const std::string text = PageTextOf(*mail, "");
    EXPECT_LE(text.size(), kMostMailPageBytes);
    for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << raw.substr(0, 40);
  }
}

TEST(MailTextTest, NestsOnlySoDeep) {
  std::string raw = "Subject: deep\n";
  for (int i = 0; i < 40; ++i) {
    raw += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" +
           std::to_string(i) + "\n";
  }
  raw += "Content-Type: text/plain\n\ndeep text\n";
  const auto mail = ReadMail(raw);
  ASSERT_TRUE(mail.has_value());
  EXPECT_EQ(mail->body, "");
  EXPECT_TRUE(mail->attachmentsSkipped);
}

TEST(MailTextTest, ReadsThePriorityHeaders) {
  struct PriorityCase {
    const char* headers;
    std::optional<Priority> expected;
  };
  const PriorityCase cases[] = {
      {"", std::nullopt},
      {"Priority: urgent\n", Priority::kHigh},
      {"Priority: Non-Urgent\n", Priority::kLow},
      {"Priority: normal\n", Priority::kNormal},
      {"Priority: alarm\n", std::nullopt},  // never alarm from a mail
      {"X-Priority: 1 (Highest)\n", Priority::kHigh},
      {"X-Priority: 2\n", Priority::kHigh},
      {"X-Priority: 3 (Normal)\n", Priority::kNormal},
      {"X-Priority: 4\n", Priority::kLow},
      {"X-Priority: 5 (Lowest)\n", Priority::kLow},
      {"X-Priority: 0\n", std::nullopt},
      {"X-Priority: 12\n", std::nullopt},
      {"Importance: High\n", Priority::kHigh},
      {"Importance: low\n", Priority::kLow},
      {"Importance: whatever\n", std::nullopt},
      {"Priority: urgent\nImportance: low\n", Priority::kHigh},  // Priority first
      {"Priority: bogus\nX-Priority: 5\n", Priority::kLow},      // the first that reads
      {"X-Priority: 1\nImportance: low\n", Priority::kHigh},
      {"Priority: non-urgent\nX-Priority: 1\n", Priority::kLow},
  };
  for (const PriorityCase& c : cases) {
    const auto mail = ReadMail(std::string("Subject: s\n") + c.headers + "\nbody\n");
    ASSERT_TRUE(mail.has_value()) << c.headers;
    EXPECT_EQ(mail->priority, c.expected) << c.headers;
  }
}

MailText Mail(std::string subject, std::string body, std::string from = "ward3@example.org") {
  MailText mail;
  mail.subject = std::move(subject);
  mail.body = std::move(body);
  mail.from = std::move(from);
  return mail;
}

TEST(MailTextTest, GivesThePageTextByMode) {
  struct ModeCase {
    MailText mail;
    const char* mode;
    std::string expected;
  };
  const ModeCase cases[] = {
      {Mail("Bed 12", "Please come.\nNow.\n"), "subject", "Bed 12"},
      {Mail("Bed 12", "Please come.\nNow.\n"), "body", "Please come. Now."},
      {Mail("Bed 12", "Please come.\nNow.\n"), "", "Bed 12 - Please come. Now."},
      {Mail("", "Please come.\n"), "", "Please come."},
      {Mail("Bed 12", "\n\n"), "", "Bed 12"},
      {Mail("Bed 12", "Come"), "{from}: {subject} ({body})", "ward3@example.org: Bed 12 (Come)"},
      {Mail("{body}", "Come"), "[{subject}]", "[{body}]"},  // a value is not read as template
      {Mail("Bed 12", "Come"), "{nothing} {subject", "{nothing} {subject"},
      {Mail("  Bed\t12 \r\n", "x"), "subject", "Bed 12"},
  };
  for (const ModeCase& c : cases) {
    EXPECT_EQ(PageTextOf(c.mail, c.mode), c.expected) << c.mode << " / " << c.mail.subject;
  }
}

TEST(MailTextTest, CleansTheBody) {
  struct BodyCase {
    std::string body;
    std::string expected;
  };
  const BodyCase cases[] = {
      {"one\r\n\r\n\r\n\r\ntwo   \r\n   three\r\n", "one two three"},
      {"text\n--\nsignature of a client that drops the blank\n", "text"},
      {"text\n--- not a signature\n", "text --- not a signature"},
      {"-- \nall signature\n", ""},
      {"Yes.\nOn Monday, A wrote:\n\n> question\n>> older\n", "Yes."},
      {"On Monday we wrote: the report\nand more\n", "On Monday we wrote: the report and more"},
      {"top\n> quoted\nbottom\n", "top bottom"},
      {"Fine.\nOn Mon, 14 Dec 2026 at 10:00, Ward 3\n<ward3@example.org> wrote:\n> q\n", "Fine."},
      {"On Monday\nwe wrote: this\nand that\n", "On Monday we wrote: this and that"},
      {"a\tb\x01"
       "c\n",
       "a b c"},
  };
  for (const BodyCase& c : cases) {
    EXPECT_EQ(PageTextOf(Mail("", c.body), "body"), c.expected) << c.body;
  }
}

TEST(MailTextTest, BoundsThePageText) {
  std::string words;
  for (int i = 0; i < 2000; ++i) words += "word" + std::to_string(i % 10) + " ";
  const std::string text = PageTextOf(Mail("Subject", words), "");
  EXPECT_LE(text.size(), kMostMailPageBytes);
  EXPECT_GT(text.size(), kMostMailPageBytes - kMostMailPageBytes / 4);
  EXPECT_EQ(text.substr(text.size() - 6, 5), " word");  // cut at a blank, not in a word

  std::string umlauts = "a";  // so that the bound falls inside a character
  for (int i = 0; i < 1000; ++i) umlauts += "\xC3\xBC";
  const std::string cut = PageTextOf(Mail("", umlauts), "body");
  EXPECT_EQ(cut.size(), kMostMailPageBytes - 1);
  EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr));

  std::string huge = "Subject: big\nContent-Type: text/plain\n\n";
  huge += std::string(kMostMailBodyBytes * 2, 'x');
  const auto mail = ReadMail(huge);
  ASSERT_TRUE(mail.has_value());
  EXPECT_EQ(mail->body.size(), kMostMailBodyBytes);
}

TEST(MailTextTest, ReadsHtmlAsText) {
  struct HtmlCase {
    const char* html;
    std::string expected;
  };
  const HtmlCase cases[] = {
      {"<p>one</p><p>two</p>", "one\ntwo"},
      {"a<br>b<BR/>c", "a\nb\nc"},
      {"<div>\n  <p>one</p>\n\n  <p>two</p>\n</div>\n", "one\ntwo"},
      {"<script>var x = '<p>';</script>shown", "shown"},
      {"<html><head><title>T</title><style>p {}</style></head><body>shown</body></html>", "shown"},
      {"<!-- <p>hidden</p> -->shown", "shown"},
      {"&lt;&gt;&quot;&#65;&#x42;&euro;&eacute;&hellip;", "<>\"AB\xE2\x82\xAC\xC3\xA9\xE2\x80\xA6"},
      {"&unknown; & alone", "&unknown; & alone"},
      {"a&#0;b&#x110000;c", "abc"},  // no such character: libxml2 drops the reference
      {"<b>bold</b> <span class=\"x\">span</span>", "bold span"},
      {"line\nbreak \t  here&nbsp;now", "line break here now"},
      {"<table><tr><th>Alert</th><td>Disk</td></tr><tr><td>host1</td><td>full</td></tr></table>",
       "Alert Disk\nhost1 full"},
      {"<p>a\nb</p><pre>\nc  d\ne\n</pre>f\ng", "a b\nc d\ne\nf g"},
      {"<p unclosed", ""},
      {"", ""},
      // The part was decoded into UTF-8 already; its <meta> charset does not decode it twice.
      {"<meta charset=\"iso-8859-1\"><p>K\xC3\xBChl</p>", "K\xC3\xBChl"},
      {"broken \xFF utf-8", "broken \xEF\xBF\xBD utf-8"},
  };
  for (const HtmlCase& c : cases) EXPECT_EQ(HtmlText(c.html), c.expected) << c.html;
}

// Hostile nesting: the walk of the tree takes no stack, and libxml2 reads no deeper than its
// limit (what it read of a document that deep, if anything, is no matter).
TEST(MailTextTest, ReadsDeeplyNestedHtml) {
  std::string html;
  for (int i = 0; i < 100; ++i) html += "<div><b>";
  EXPECT_EQ(HtmlText(html + "deep"), "deep");
  for (int i = 0; i < 100000; ++i) html += "<div><b>";
  const std::string text = HtmlText(html + "deep");
  EXPECT_TRUE(text.empty() || text == "deep") << text.substr(0, 40);
}

}  // namespace
