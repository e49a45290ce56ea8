// kestranid queue: the listing of a queue file, its answers in hex and its texts made safe for a
// terminal, and an error line that stays one line whatever the path holds.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "gateway/admin/admin_commands.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "tests/gateway/admin_run.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

// One acceptance time in Unix milliseconds is shared by every page, so every row of an expected
// listing shows the same ACCEPTED column.
constexpr UnixMs kAccepted = 1798108297999;  // 2026-12-24T10:31:37Z

// The config carries only the queue path. RunAdminCommand supplies the output and error
// descriptors and gathers their bytes and the status into the AdminRun that the tests compare.
// withText adds the TEXT column.
AdminRun List(const TempDir& dir, const std::string& queuePath, bool withText) {
  GatewayConfig config;
  config.queuePath = queuePath;
  return RunAdminCommand(
      dir, [&](int outFd, int errFd) { return RunQueueListing(config, withText, outFd, errFd); });
}

// Sets the fields that every listing row shows. Input, reference and details stay default for the
// caller to set.
NewPage Page(std::int32_t address, std::string text, PageSource source, Priority priority,
             std::string recipient) {
  NewPage page;
  page.address = address;
  page.text = std::move(text);
  page.source = source;
  page.priority = priority;
  page.recipient = std::move(recipient);
  return page;
}

TEST(QueueListing, ListsEveryPageWithItsAnswerAndItsTextMadeSafe) {
  TempDir dir("listing");
  const std::string path = dir.file("queue.db");
  {
    std::string reason;
    auto queue = OpenSqliteQueue(path, SyncMode::kFull, reason);
    ASSERT_TRUE(queue) << reason;
    // Three pages added in one call get ids 1, 2 and 3 in order, all accepted at kAccepted.
    const auto ids = queue->Add(
        {Page(1234567, "Disk full", PageSource::kSnpp, Priority::kNormal, ""),
         Page(99, "del\x7f esc\x1b", PageSource::kHttp, Priority::kLow, "night\x1b-duty"),
         Page(1234567, "more", PageSource::kHttp, Priority::kNormal, "ward3-nurse")},
        kAccepted, 60000);
    ASSERT_TRUE(ids) << queue->LastError();
    // The lead is page 1, and TakeJoinable must hand out exactly one page to go with it. The
    // listing then shows page 3 sent with page 1, and page 2 still queued with no attempts.
    const auto lead = queue->TakeNextDue(kAccepted);
    ASSERT_TRUE(lead);
    ASSERT_EQ(queue->TakeJoinable(*lead, kAccepted, 100, " | ").size(), 1u);
    // The answer bytes 0x19 'O' 'K' are listed as the hex 194f4b, so the control byte in an answer
    // never reaches the terminal raw.
    const Attempt confirmed{kAccepted, AttemptOutcome::kConfirmed, "\x19OK", 0};
    ASSERT_TRUE(queue->RecordAttempt(ids->at(0), confirmed, PageState::kConfirmed, 0));
    Attempt joined = confirmed;
    // sentWith holds page 1's id, which the listing prints as 1 under SENT-WITH for page 3.
    joined.sentWith = ids->at(0);
    ASSERT_TRUE(queue->RecordAttempt(ids->at(2), joined, PageState::kConfirmed, 0));
  }
  const AdminRun listed = List(dir, path, true);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  // An empty recipient prints as '-', and the ESC in a recipient becomes '?'. In TEXT, DEL and ESC
  // are written as \x7f and \x1b escapes. LENGTH counts the text's bytes: "del", DEL, blank, "esc"
  // and ESC make 9.
  EXPECT_EQ(listed.out,
            "ID        ACCEPTED              ADDRESS  LENGTH  STATE        ATTEMPTS  CLASS   "
            "RECIPIENT     SENT-WITH  ANSWER  TEXT\n"
            "1         2026-12-24T10:31:37Z  1234567  9       confirmed    1         normal  "
            "-             -          194f4b  Disk full\n"
            "2         2026-12-24T10:31:37Z  99       9       queued       0         low     "
            "night?-duty   -          -       del\\x7f esc\\x1b\n"
            "3         2026-12-24T10:31:37Z  1234567  4       confirmed    1         normal  "
            "ward3-nurse   1          194f4b  more\n");
}

// A page from an equipment input shows, where the others show their recipient, its recipient
// (if any), its source and input, the call and what the equipment sent beside, made safe.
TEST(QueueListing, APageFromAnInputShowsItsInputAndCall) {
  TempDir dir("listing");
  const std::string path = dir.file("queue.db");
  {
    std::string reason;
    auto queue = OpenSqliteQueue(path, SyncMode::kFull, reason);
    ASSERT_TRUE(queue) << reason;
    // With a recipient, input, reference and details, the RECIPIENT column reads "ward3, espa
    // fire-panel 550", followed by the details in parentheses.
    NewPage named = Page(1001, "Fire zone 3", PageSource::kEspa, Priority::kAlarm, "ward3");
    named.input = "fire-panel";
    named.reference = "550";
    named.details = "beep 3, transmissions 2";
    // Without a recipient, the column begins with the source name.
    NewPage bare = Page(550, "call", PageSource::kEspa, Priority::kNormal, "");
    bare.input = "nurse\x1b-call";
    // The reference holds the lone byte 0xE9 and BEL. The listing shows the first as the character
    // U+00E9 and the second as the escape \x07.
    bare.reference = "Zimmer 4\xe9\x07";
    // With neither recipient nor reference, only the source and the input are shown.
    NewPage tap = Page(7, "x", PageSource::kTap, Priority::kNormal, "");
    tap.input = "terminal";
    ASSERT_TRUE(queue->Add({named, bare, tap}, kAccepted, 60000)) << queue->LastError();
    // Cancelling by the same input and reference bytes, ESC and 0xE9 included, must match exactly
    // the one bare page, which then lists as cancelled.
    const auto cancelled = queue->CancelWaiting("nurse\x1b-call", "Zimmer 4\xe9\x07");
    ASSERT_TRUE(cancelled && cancelled->size() == 1) << queue->LastError();
  }
  // Without text the TEXT column is left out of the header and the rows.
  const AdminRun listed = List(dir, path, false);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "ID        ACCEPTED              ADDRESS  LENGTH  STATE        ATTEMPTS  CLASS   "
            "RECIPIENT     SENT-WITH  ANSWER\n"
            "1         2026-12-24T10:31:37Z  1001     11      queued       0         alarm   "
            "ward3, espa fire-panel 550 (beep 3, transmissions 2)  -          -\n"
            "2         2026-12-24T10:31:37Z  550      4       cancelled    0         normal  "
            "espa nurse?-call Zimmer 4\u00e9\\x07  -          -\n"
            "3         2026-12-24T10:31:37Z  7        1       queued       0         normal  "
            "tap terminal  -          -\n");
}

TEST(QueueListing, AnErrorLineShowsEveryControlByteOfThePathAsAQuestionMark) {
  TempDir dir("listing");
  // DEL, ESC and the newline in the file name each become '?', so the error stays one line and
  // "[2J" is printed as plain characters.
  const std::string path = dir.file("gone\x7f\x1b[2J\n.db");
  // No file exists at the path, so the listing fails with status 1 and writes nothing to its
  // output.
  const AdminRun listed = List(dir, path, false);
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err, "kestranid: " + dir.file("gone??[2J?.db") + ": no queue file there\n");
}

}  // namespace
}  // namespace kestrani
