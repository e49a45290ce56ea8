// The table of mails: each raw message as a sender's mail server hands it over, read with ReadMail
// and made into the page's line by PageTextOf in one of its modes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gateway/mail/mail_text.h"
#include "tests/gateway/mail_samples.h"

using namespace kestrani;

namespace {

struct TableRow {
  const char* name;
  std::string raw;
  const char* mode;
  std::string expected;
};

const TableRow kTable[] = {
    {"plain text, the default mode",
     Crlf("From: Ward 3 <ward3@example.org>\nSubject: Bed 12 calls\n\nPlease come.\nNow.\n"), "",
     "Bed 12 calls - Please come. Now."},
    {"plain text, the subject mode",
     Crlf("From: ward3@example.org\nSubject: Bed 12 calls\n\nPlease come.\n"), "subject",
     "Bed 12 calls"},
    {"a template",
     Crlf("From: \"Ward 3\" <ward3@example.org>\nSubject: Bed 12 calls\n\nPlease come.\n"),
     "{from} [{subject}] {body}", "ward3@example.org [Bed 12 calls] Please come."},
    {"a folded subject", Crlf("Subject: Bed 12\n calls again\n\nCome.\n"), "subject",
     "Bed 12 calls again"},
    {"a UTF-8 subject in Q words",
     Crlf("Subject: =?UTF-8?Q?Zimmer_5:_Patient_gest=C3=BCrzt?=\n\nCome.\n"), "",
     "Zimmer 5: Patient gest\xC3\xBCrzt - Come."},
    {"an ISO-8859-1 subject in B words",
     Crlf("Subject: =?ISO-8859-1?B?S/xobHJhdW0gQWxhcm0=?=\n\nDoor open.\n"), "subject",
     "K\xC3\xBChlraum Alarm"},
    {"encoded words folded over two lines, the blank between them not text",
     Crlf("Subject: =?UTF-8?Q?Server_?=\n =?UTF-8?Q?down?=\n\nx\n"), "subject", "Server down"},
    {"an encoded word among plain words",
     Crlf("Subject: Alarm =?iso-8859-1?q?K=FChlraum?= 3\n\nx\n"), "subject",
     "Alarm K\xC3\xBChlraum 3"},
    {"quoted-printable: a soft break inside a character",
     Crlf("Subject: Fever\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
          "Content-Transfer-Encoding: quoted-printable\n\nTemperatur =C3=\n=BCber 40=20\n"),
     "",
     "Fever - Temperatur \xC3\xBC"
     "ber 40"},
    {"base64: the signature dropped",
     Crlf("Subject: monit alert\nMIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n"
          "Content-Transfer-Encoding: base64\n\nRGlzayBmdWxsIG9uIC92YXIKLS0gCm1vbml0Cg==\n"),
     "body", "Disk full on /var"},
    {"a windows-1252 body",
     Crlf("Subject: Cost\nContent-Type: text/plain; charset=windows-1252\n"
          "Content-Transfer-Encoding: 8bit\n\n5 \x80 \x96 paid\n"),
     "body", "5 \xE2\x82\xAC \xE2\x80\x93 paid"},
    {"a reply: attribution, quotes and signature dropped",
     Crlf("Subject: Re: Bed 12\n\nOn my way.\n\nOn Mon, 14 Dec 2026 at 10:00, Ward 3\n"
          "<ward3@example.org> wrote:\n> Bed 12 calls\n>\n> Ward 3\n\n-- \nDr. Smith\n"),
     "", "Re: Bed 12 - On my way."},
    {"bare LF line ends throughout",
     "Subject: =?UTF-8?B?QmV0dCAxMg==?=\nMIME-Version: 1.0\n"
     "Content-Type: multipart/alternative; boundary=lf\n\n--lf\n"
     "Content-Type: text/plain; charset=utf-8\n\nline one\nline two\n-- \nsig\n--lf--\n",
     "", "Bett 12 - line one line two"},
    {"HTML only, quoted-printable, the way Alertmanager sends it",
     Crlf("Subject: [FIRING:1] DiskFull\nMIME-Version: 1.0\n"
          "Content-Type: text/html; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\n"
          "<!DOCTYPE html><html><head><meta http-equiv=3D\"Content-Type\" content=3D\"text/html; "
          "charset=3DUTF-8\">\n<title>[FIRING:1] DiskFull</title><style>td { padding: 0 }</style>"
          "</head>\n<body><table><tr><td>1 alert for alertname=3DDiskFull</td></tr>\n"
          "<tr><td><strong>Labels</strong></td><td>instance =3D db1 &amp; db2</td></tr>=\n"
          "</table></body></html>\n"),
     "", "[FIRING:1] DiskFull - 1 alert for alertname=DiskFull Labels instance = db1 & db2"},
    {"HTML only in ISO-8859-1",
     Crlf("Subject: Fridge\nContent-Type: text/html; charset=ISO-8859-1\n"
          "Content-Transfer-Encoding: quoted-printable\n\n<p>K=FChlraum&nbsp;3</p><p>T=FCr "
          "offen</p>\n"),
     "body", "K\xC3\xBChlraum 3 T\xC3\xBCr offen"},
    {"HTML only: the signature after its line dropped",
     Crlf("Subject: s\nContent-Type: text/html\n\n<p>Disk full</p><p>-- <br>monit on db1</p>\n"),
     "body", "Disk full"},
    {"HTML only: a preformatted report keeps its lines, its signature dropped",
     Crlf("Subject: cron\nContent-Type: text/html\n\n<pre>backup failed\n  disk full\n-- \n"
          "cron on db1</pre>\n"),
     "body", "backup failed disk full"},
    {"HTML only: a reply's attribution and quotes dropped",
     Crlf("Subject: Re: s\nContent-Type: text/html\n\n<div>OK, done.</div><div>On Mon, A "
          "wrote:<br>&gt; please restart<br>&gt; db1</div>\n"),
     "body", "OK, done."},
    {"multipart/alternative with an empty text/plain: the HTML",
     Crlf("Subject: UPS\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=b\n\n"
          "--b\nContent-Type: text/plain; charset=utf-8\n\n\n--b\n"
          "Content-Type: text/html; charset=utf-8\n\n<p>On battery</p>\n--b--\n"),
     "", "UPS - On battery"},
    {"multipart/alternative in multipart/mixed with an attachment: the plain text",
     Crlf("Subject: Report\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=outer\n\n"
          "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n--inner\n"
          "Content-Type: text/html; charset=utf-8\n\n<p>the HTML</p>\n--inner\n"
          "Content-Type: text/plain; charset=utf-8\n\nthe plain text\n--inner--\n--outer\n"
          "Content-Type: text/csv; name=beds.csv\nContent-Disposition: attachment; "
          "filename=beds.csv\n\nbed,state\n12,calls\n--outer--\n"),
     "", "Report - the plain text"},
    {"an attachment alone: the subject alone",
     Crlf("Subject: Scan\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
          "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n--b--\n"),
     "", "Scan"},
};

TEST(MailTableTest, PagesEachMailOfTheTable) {
  for (const TableRow& row : kTable) {
    const std::optional<MailText> mail = ReadMail(row.raw);
    ASSERT_TRUE(mail.has_value()) << row.name;
    EXPECT_EQ(PageTextOf(*mail, row.mode), row.expected) << row.name;
  }
}

}  // namespace
