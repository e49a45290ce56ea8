// Faults between Postfix and kestranid's SMTP front end, where a mail server's own retries must
// meet the gateway's promise (250 only once a mail is committed, and a Message-ID paged only once
// within the duplicate window):
// - kestranid killed (SIGKILL) after the end of a mail's DATA and before its answer reaches
//   Postfix: Postfix retries the mail it thinks undelivered, and the page goes on air once;
// - the queue's file system full: Postfix gets 451 and keeps the mail, and once there is room
//   again its retry pages.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/gateway_e2e/cutting_relay.h"
#include "tests/gateway_e2e/gateway_fixture.h"
#include "tests/gateway_e2e/mail_clients.h"
#include "tests/gateway_e2e/small_file_system.h"

namespace gateway_e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using MailFaults = GatewayTest;

std::string MailTo(const std::string& recipient, const std::string& messageId,
                   const std::string& subject, const std::string& body) {
  return "From: monitor@kestrani.test\nTo: " + recipient + "\nMessage-ID: " + messageId +
         "\nSubject: " + subject + "\n\n" + body + "\n";
}

// The mail's answer is lost: the relay between Postfix and kestranid holds back kestranid's answer
// to the DATA that carries the marker, and the daemon is killed as it comes (after the commit).
// The transmitter is away until the daemon is back, so that no page is on air at the kill. Postfix
// sees its connection end, defers the mail and sends it again; the same Message-ID is answered 250
// and the page goes on air exactly once.
TEST_F(MailFaults, PostfixRetriesAMailWhoseAnswerWasLostAndItPagesOnce) {
  RequirePrograms({kPostfixProgram, kSendmailProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string body = "the answer to this mail is lost";
  KeepSecret(body);
  StopSimulator();
  std::atomic<int> upstream{smtpPort()};
  const pid_t victim = daemonPid();
  const CuttingRelay relay([&upstream] { return upstream.load(); }, body, std::nullopt,
                           [victim] { ::kill(victim, SIGKILL); });
  ASSERT_NE(relay.port(), 0);
  const PostfixInstance postfix(dir_.file("postfix"), relay.port());
  ASSERT_TRUE(postfix.started());
  ASSERT_TRUE(postfix.Sendmail(
      "monitor@kestrani.test",
      MailTo("1234567@pager.example", "<lost-answer-1@kestrani.test>", "lost answer", body),
      {"1234567@pager.example"}));

  ASSERT_TRUE(WaitFor([&] { return relay.cut(); }, seconds(30))) << postfix.log();
  KillDaemon();
  StartDaemon();
  ASSERT_FALSE(HasFatalFailure());
  upstream = smtpPort();
  StartSimulator();
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_TRUE(postfix.WaitForLog("status=sent (250", seconds(60)));
  EXPECT_TRUE(postfix.WaitForLog("status=deferred", seconds(0)));
  ASSERT_TRUE(WaitUntilAllConfirmed(1, seconds(30)));
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(PageFrame(1234567, "lost answer - " + body)));
  EXPECT_EQ(QueueListing().size(), 1U);
}

// The queue's file system fills up (and SNPP pages use what room the queue's file still had):
// Postfix's mail is answered 451 4.3.0, stays in Postfix's queue with that reason, and pages once
// the room is back, once.
TEST_F(MailFaults, PostfixKeepsAMailRefusedForAFullQueueAndPagesLater) {
  RequirePrograms({kPostfixProgram, kSendmailProgram, kPostqueueProgram});
  if (IsSkipped() || HasFatalFailure()) return;
  const SmallFileSystem small(dir_.file("small"), "size=2m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << small.error();
  StopDaemon();
  queuePath_ = dir_.file("small/queue.db");
  StartDaemon();
  ASSERT_FALSE(HasFatalFailure());

  FillUp(dir_.file("small/filler"));
  SnppSocket client(port());
  ASSERT_EQ(client.ReadReply().code, 220);
  // The page's first answer that is not 250, or the SEND's 250.
  const auto page = [&client](const std::string& text) {
    for (const std::string& line :
         {std::string("PAGE 1234567"), "MESS " + text, std::string("SEND")}) {
      const int code = client.Command(line).code;
      if (code != 250) return code;
    }
    return 250;
  };
  int code = 250;
  for (int i = 0; i < 2000 && code == 250; ++i) code = page("while full " + std::to_string(i));
  ASSERT_EQ(code, 554);

  const PostfixInstance postfix(dir_.file("postfix"), smtpPort());
  ASSERT_TRUE(postfix.started());
  const std::string body = "paged once there is room";
  KeepSecret(body);
  ASSERT_TRUE(postfix.Sendmail(
      "monitor@kestrani.test",
      MailTo("345678@pager.example", "<full-disk-1@kestrani.test>", "full disk", body),
      {"345678@pager.example"}));
  ASSERT_TRUE(postfix.WaitForLog("451 4.3.0", seconds(30)));
  // Kept in Postfix's queue with the reason; between its retries (every second or two) it may
  // be in the active queue for a moment, so it is looked for until shown as deferred.
  const auto deferred = [&postfix] {
    const std::string queue = postfix.Queue();
    return queue.find("345678@pager.example") != std::string::npos &&
           queue.find("said: 451 4.3.0") != std::string::npos;
  };
  EXPECT_TRUE(WaitFor(deferred, seconds(20))) << postfix.Queue();

  ASSERT_EQ(unlink(dir_.file("small/filler").c_str()), 0);
  EXPECT_TRUE(postfix.WaitForLog("status=sent (250", seconds(60)));
  ASSERT_TRUE(WaitFor([&] { return CountText(Frames(), "full disk - " + body) >= 1; }, seconds(60)))
      << e2e::Hex(Received());
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(CountText(Frames(), "full disk - " + body), 1U);
  EXPECT_NE(postfix.Queue().find("Mail queue is empty"), std::string::npos) << postfix.Queue();
}

}  // namespace
}  // namespace gateway_e2e
