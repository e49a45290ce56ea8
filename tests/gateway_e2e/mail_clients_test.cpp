// Real mail clients nobody here wrote page through kestranid's SMTP front end: swaks (a plain
// mail, and a MIME mail read from a file), Python's smtplib (two pagers and a recipient nobody
// knows, then the same Message-ID again), a private Postfix instance relaying to it (its
// sendmail and bsd-mailx's mail), Alertmanager's email_configs and monit's alert. Each page must
// reach the transmitter once, with the text the mail's subject and body give, byte for byte.
//
// A client that is not installed skips its cases (scripts/install-deps gateway installs them),
// or fails them when KESTRANI_GATEWAY_CLIENTS_REQUIRED is set, as scripts/test-gateway sets it.
#include "tests/gateway_e2e/mail_clients.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "tests/e2e/piped_run.h"
#include "tests/gateway_e2e/alertmanager_run.h"
#include "tests/gateway_e2e/gateway_fixture.h"

namespace gateway_e2e {
namespace {

using std::chrono::seconds;

// ward7 and night by name, both as the group oncall; mail for other domains is refused.
const std::string kRoster = R"(
smtp_domains = ["pager.example"]
[pagers.ward7]
address = 345678
[pagers.night]
address = 234567
[groups.oncall]
members = ["ward7", "night"]
)";

// A page as the test expects it on air: the address and the text in Windows-1252.
using Page = std::pair<std::int32_t, std::string>;

class MailClients : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    if (HasFatalFailure()) return;
    RestartWithConfig(kRoster);
  }

  // Waits for the pages, then a moment for a copy that should not come; the pages on air must be
  // exactly these, in any order, byte for byte.
  void ExpectOnAir(std::vector<Page> expected) {
    ASSERT_TRUE(WaitForFrames(expected.size(), seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<Page> got;
    for (const ReceivedFrame& frame : Frames()) {
      got.emplace_back(frame.address, e2e::Hex(PageFrame(frame.address, frame.text)));
    }
    for (Page& page : expected) page.second = e2e::Hex(PageFrame(page.first, page.second));
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << "received: " << e2e::Hex(Received());
  }
};

// swaks sends a plain mail to a pager by its address: the page is the subject and the body. A
// recipient nobody knows and one of a domain the gateway does not take are refused at RCPT with
// 550 5.1.1, and no page comes of them.
TEST_F(MailClients, SwaksPagesAnAddressAndIsRefusedTheUnknown) {
  RequirePrograms({kSwaksProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  KeepSecret("the disk on host a is full");
  const e2e::PipedResult sent = RunSwaks(
      smtpPort(), {"--to", "1234567@pager.example", "--from", "monitor@kestrani.test", "--header",
                   "Subject: paged by swaks", "--body", "the disk on host a is full"});
  ASSERT_EQ(sent.status, 0) << sent.output << sent.errors;
  for (const char* unknown : {"nobody@pager.example", "1234567@elsewhere.example"}) {
    const e2e::PipedResult refused =
        RunSwaks(smtpPort(), {"--to", unknown, "--from", "monitor@kestrani.test", "--body",
                              "refused mail that must not page"});
    EXPECT_NE(refused.status, 0) << unknown << ": " << refused.output;
    EXPECT_NE(refused.output.find("<** 550 5.1.1"), std::string::npos)
        << unknown << ": " << refused.output;
  }
  ExpectOnAir({{1234567, "paged by swaks - the disk on host a is full"}});
}

// swaks sends a mail read from a file as it is: a subject in an encoded word, a quoted-printable
// body in UTF-8 with a quote and a signature, to a pager by name with a class. The page is the
// decoded subject and the body's own line, in Windows-1252.
TEST_F(MailClients, SwaksSendsAMimeMailFromAFile) {
  RequirePrograms({kSwaksProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string file = dir_.file("mail.eml");
  std::ofstream(file) << "From: Cold Store <monitor@kestrani.test>\r\n"
                         "To: ward7+high@pager.example\r\n"
                         "Subject: =?UTF-8?Q?K=C3=BChlraum_warm?=\r\n"
                         "Message-ID: <swaks-file-1@kestrani.test>\r\n"
                         "MIME-Version: 1.0\r\n"
                         "Content-Type: text/plain; charset=UTF-8\r\n"
                         "Content-Transfer-Encoding: quoted-printable\r\n"
                         "\r\n"
                         "temperature 9 =C2=B0C since 03:10\r\n"
                         "\r\n"
                         "> the last reading was fine\r\n"
                         "-- \r\n"
                         "the cold store's monitor\r\n";
  KeepSecret("temperature 9");
  const e2e::PipedResult sent =
      RunSwaks(smtpPort(), {"--to", "ward7+high@pager.example", "--from", "monitor@kestrani.test",
                            "--data", "@" + file});
  ASSERT_EQ(sent.status, 0) << sent.output << sent.errors;
  ExpectOnAir({{345678,
                "K\xFChlraum warm - temperature 9 \xB0"
                "C since 03:10"}});
}

// smtplib sends one mail with a Message-ID to two pagers (by name and by address) and one nobody
// knows: that one is refused at RCPT, the others are paged. The same mail again (its
// Message-ID within the duplicate window) is taken and pages nobody again.
TEST_F(MailClients, SmtplibPagesTwoPagersOnceAndIsRefusedTheUnknown) {
  RequirePrograms({kPythonProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  KeepSecret("the backup of host b failed");
  const auto send = [this] {
    return RunSmtplib(smtpPort(), "backup@kestrani.test", "backup failed",
                      "the backup of host b failed", "<backup-b-20261218@kestrani.test>",
                      {"ward7@pager.example", "nobody@pager.example", "234567@pager.example"});
  };
  const e2e::PipedResult first = send();
  EXPECT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.output, "refused nobody@pager.example 550\nsent\n") << first.errors;
  ExpectOnAir({{345678, "backup failed - the backup of host b failed"},
               {234567, "backup failed - the backup of host b failed"}});
  const e2e::PipedResult again = send();
  EXPECT_EQ(again.output, "refused nobody@pager.example 550\nsent\n") << again.errors;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(Frames().size(), 2U) << "the same Message-ID paged again: " << e2e::Hex(Received());
}

// Postfix, as a mail server in front of the gateway, relays what its sendmail took for
// pager.example: a group gets its page at each member. A recipient nobody knows in the same mail
// is refused for good (550 5.1.1): Postfix bounces it rather than keep it for a retry.
TEST_F(MailClients, PostfixRelaysSendmailToAGroup) {
  RequirePrograms({kPostfixProgram, kSendmailProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  const PostfixInstance postfix(dir_.file("postfix"), smtpPort());
  ASSERT_TRUE(postfix.started());
  KeepSecret("the ups runs on battery");
  ASSERT_TRUE(postfix.Sendmail("ups@kestrani.test",
                               "From: ups@kestrani.test\n"
                               "To: oncall@pager.example, nobody@pager.example\n"
                               "Subject: power\n"
                               "\n"
                               "the ups runs on battery\n",
                               {"oncall@pager.example", "nobody@pager.example"}));
  ExpectOnAir(
      {{345678, "power - the ups runs on battery"}, {234567, "power - the ups runs on battery"}});
  EXPECT_TRUE(postfix.WaitForLog("status=sent (250", seconds(10)));
  EXPECT_TRUE(
      postfix.WaitForLog("status=bounced (host 127.0.0.1[127.0.0.1] said: 550 5.1.1", seconds(10)));
}

// bsd-mailx's mail, through the same kind of Postfix instance, pages a pager by name with a class.
TEST_F(MailClients, MailxThroughPostfixPagesAPager) {
  RequirePrograms({kPostfixProgram, kMailxProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  const PostfixInstance postfix(dir_.file("postfix"), smtpPort());
  ASSERT_TRUE(postfix.started());
  KeepSecret("sent with mailx");
  ASSERT_TRUE(postfix.Mail("nurse@kestrani.test", "ward 7", "bed 12 calls\nsent with mailx\n",
                           "ward7+alarm@pager.example"));
  ExpectOnAir({{345678, "ward 7 - bed 12 calls sent with mailx"}});
}

// Alertmanager mails a firing alert (email_configs, no TLS) to the group oncall: each member gets
// the subject Alertmanager gives and the text part's summary.
TEST_F(MailClients, AlertmanagerMailsTheAlert) {
  RequirePrograms({kAlertmanagerProgram, kAmtoolProgram, kCurlProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  const AlertmanagerRun alertmanager(dir_.path(),
                                     AlertmanagerEmail{smtpPort(), "oncall@pager.example"}, "1h");
  ASSERT_TRUE(alertmanager.started());
  ASSERT_TRUE(alertmanager.FireAlert("KestraniDiskFull", "disk full on host a"));
  KeepSecret("disk full on host a");
  const std::string text = "[FIRING:1] KestraniDiskFull - disk full on host a";
  ExpectOnAir({{345678, text}, {234567, text}});
  EXPECT_EQ(alertmanager.Counter("alertmanager_notification_requests_failed_total"), 0)
      << alertmanager.log();
}

// monit mails its alert for a file that does not exist, in a mail format of the test's, to a
// pager by address: one page, and no more while the file stays missing.
TEST_F(MailClients, MonitAlertsByMail) {
  RequirePrograms({kMonitProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  const MonitRun monit(dir_.path(), smtpPort(), "1234567@pager.example",
                       "from: monit@kestrani.test\n"
                       "subject: monit: $SERVICE $EVENT\n"
                       "message: $DESCRIPTION");
  ASSERT_TRUE(monit.started());
  ASSERT_TRUE(WaitForFrames(1, seconds(30))) << monit.log();
  std::this_thread::sleep_for(std::chrono::seconds(3));  // three more cycles of monit
  EXPECT_EQ(e2e::Hex(Received()),
            e2e::Hex(PageFrame(1234567, "monit: missing Does not exist - file doesn't exist")))
      << monit.log();
}

}  // namespace
}  // namespace gateway_e2e
