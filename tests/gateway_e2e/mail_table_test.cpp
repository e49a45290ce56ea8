// Mails as they come, through the real daemon to the simulator: each row is one mail sent over a
// raw SMTP connection (bytes exactly as given, dot-stuffed, with the end of DATA) and either the
// frames it must put on air, byte-exact, or the reply that refuses it with nothing on air.
#include <string>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/gateway_e2e/gateway_fixture.h"

namespace gateway_e2e {
namespace {

struct MailCase {
  std::string name;
  std::vector<std::string> recipients;  // each RCPT's mailbox
  std::vector<int> rcptCodes;
  std::string data;  // after the 354, up to and with the line "."
  int dataCode;
  std::vector<std::pair<std::int32_t, std::string>> frames;  // address, Windows-1252 text
};

const std::string kPager = "1234567@pager.example";

std::string Mail(const std::string& headers, const std::string& body) {
  return "From: ups@site.example\r\nMessage-ID: <m1@site.example>\r\n" + headers + "\r\n" + body +
         "\r\n.\r\n";
}

std::string Multipart(const std::string& type, const std::string& parts) {
  return "MIME-Version: 1.0\r\nContent-Type: multipart/" + type + "; boundary=\"b1\"\r\n" +
         "Subject: Disk full\r\n\r\n" + parts + "--b1--\r\n.\r\n";
}

std::string Part(const std::string& headers, const std::string& content) {
  return "--b1\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

const MailCase kCases[] = {
    {"Plain",
     {kPager},
     {250},
     Mail("Subject: Disk full\r\n", "db1 at 95%"),
     250,
     {{1234567, "Disk full - db1 at 95%"}}},
    {"QuotedPrintable",
     {kPager},
     {250},
     Mail("Subject: Alarm\r\nContent-Type: text/plain; charset=utf-8\r\n"
          "Content-Transfer-Encoding: quoted-printable\r\n",
          "Temp=C3=A9rature haute dans la salle serveur, capteur num=\r\n=C3=A9ro 3"),
     250,
     {{1234567, "Alarm - Temp\xE9rature haute dans la salle serveur, capteur num\xE9ro 3"}}},
    {"Base64",
     {kPager},
     {250},
     Mail("Subject: UPS\r\nContent-Type: text/plain; charset=utf-8\r\n"
          "Content-Transfer-Encoding: base64\r\n",
          "T24gYmF0dGVyeSBzaW5jZSAwMzoxMg=="),  // "On battery since 03:12"
     250,
     {{1234567, "UPS - On battery since 03:12"}}},
    {"Utf8AndLatin1EncodedWordSubjects",
     {kPager},
     {250},
     Mail("Subject: =?UTF-8?Q?Temp=C3=A9rature?= =?ISO-8859-1?B?6WxldullLg==?=\r\n", ""),
     250,
     {{1234567,
       "Temp\xE9rature\xE9lev\xE9"
       "e."}}},
    {"HtmlOnly",
     {kPager},
     {250},
     Mail("Subject: Disk full\r\nContent-Type: text/html; charset=utf-8\r\n",
          "<html><head><style>p{}</style></head><body><p>db1 at <b>95%</b></p>"
          "<p>db2 at 80&nbsp;%</p></body></html>"),
     250,
     {{1234567, "Disk full - db1 at 95% db2 at 80 %"}}},
    {"MultipartAlternative",
     {kPager},
     {250},
     Multipart("alternative", Part("Content-Type: text/plain", "db1 at 95%") +
                                  Part("Content-Type: text/html", "<p>html db1</p>")),
     250,
     {{1234567, "Disk full - db1 at 95%"}}},
    {"SignatureDropped",
     {kPager},
     {250},
     Mail("Subject: Disk full\r\n", "db1 at 95%\r\n\r\n-- \r\nThe storage array\r\nRack 4"),
     250,
     {{1234567, "Disk full - db1 at 95%"}}},
    {"ReplyWithQuotes",
     {kPager},
     {250},
     Mail("Subject: Re: Disk full\r\n",
          "Cleared.\r\n\r\nOn Thu, 17 Dec 2026, ops wrote:\r\n> db1 at 95%\r\n> please look"),
     250,
     {{1234567, "Re: Disk full - Cleared."}}},
    {"AttachmentIgnored",
     {kPager},
     {250},
     Multipart("mixed", Part("Content-Type: text/plain", "see the log") +
                            Part("Content-Type: application/octet-stream\r\n"
                                 "Content-Disposition: attachment; filename=\"log.bin\"\r\n"
                                 "Content-Transfer-Encoding: base64",
                                 "AAECAwQFBgc=")),
     250,
     {{1234567, "Disk full - see the log"}}},
    {"HugeBody",
     {kPager},
     {250},
     Mail(
         "Subject: big\r\n", std::string(80, 'x') + "\r\n" +
                                 [] {
                                   std::string lines;
                                   for (int i = 0; i < 100; ++i)
                                     lines += std::string(998, 'y') + "\r\n";
                                   return lines;
                                 }()),
     552,
     {}},
    {"BareLineFeeds",
     {kPager},
     {250},
     "Subject: Disk full\n\ndb1 at 95%\n..dotted\n.\n",
     250,
     {{1234567, "Disk full - db1 at 95% .dotted"}}},
    {"LineOverTheLimit",
     {kPager},
     {250},
     Mail("Subject: long\r\n", std::string(1001, 'z')),
     500,
     {}},
    {"NulBytes",
     {kPager},
     {250},
     Mail(std::string("Subject: Disk\0 full\r\n", 21), std::string("db1\0 at 95%", 11)),
     250,
     {{1234567, "Disk full - db1 at 95%"}}},
    {"TwoPagersAndAnUnknownRecipient",
     {"1234567@pager.example", "nobody@pager.example", "1234568+high@pager.example"},
     {250, 550, 250},
     Mail("Subject: Disk full\r\n", "db1"),
     250,
     {{1234568, "Disk full - db1"}, {1234567, "Disk full - db1"}}},
};

void PrintTo(const MailCase& mail, std::ostream* out) {
  *out << mail.name;
}

class MailTable : public GatewayTest, public testing::WithParamInterface<MailCase> {};

TEST_P(MailTable, EachMailIsPagedAsItsTextSaysOrRefused) {
  const MailCase& mail = GetParam();
  for (const auto& frame : mail.frames) KeepSecret(frame.second);
  SnppSocket client(smtpPort());
  ASSERT_EQ(client.ReadReply().code, 220);
  ASSERT_EQ(client.Command("EHLO client.example").code, 250);
  ASSERT_EQ(client.Command("MAIL FROM:<ups@site.example>").code, 250);
  for (std::size_t i = 0; i < mail.recipients.size(); ++i) {
    EXPECT_EQ(client.Command("RCPT TO:<" + mail.recipients[i] + ">").code, mail.rcptCodes[i])
        << mail.recipients[i];
  }
  ASSERT_EQ(client.Command("DATA").code, 354);
  ASSERT_TRUE(client.Send(mail.data));
  const SnppReply reply = client.ReadReply();
  EXPECT_EQ(reply.code, mail.dataCode) << reply.text;
  EXPECT_EQ(client.Command("QUIT").code, 221);
  if (mail.frames.empty()) {
    // Something else afterwards shows that nothing of the refused mail went before it.
    ASSERT_TRUE(SendPage(port(), 1234567, "after the refused mail"));
    ASSERT_TRUE(WaitForFrames(1));
    EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(PageFrame(1234567, "after the refused mail")));
    return;
  }
  ASSERT_TRUE(WaitForFrames(mail.frames.size()));
  std::string expected;
  for (const auto& [address, text] : mail.frames) expected += PageFrame(address, text);
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(expected));
}

INSTANTIATE_TEST_SUITE_P(Mails, MailTable, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace gateway_e2e
