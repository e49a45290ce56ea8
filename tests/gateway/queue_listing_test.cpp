// kestranid queue: the listing of a queue file, its answers in hex and its texts made safe for a
// terminal, and an error line that stays one line whatever the path holds.
#include <gtest/gtest.h>

#include <string>

#include "gateway/admin/admin_commands.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "tests/gateway/admin_run.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

constexpr UnixMs kAccepted = 1798108297999;  // 2026-12-24T10:31:37Z

AdminRun List(const TempDir& dir, const std::string& queuePath, bool withText) {
  GatewayConfig config;
  config.queuePath = queuePath;
  return RunAdminCommand(
      dir, [&](int outFd, int errFd) { return RunQueueListing(config, withText, outFd, errFd); });
}

TEST(QueueListing, ListsEveryPageWithItsAnswerAndItsTextMadeSafe) {
  TempDir dir("listing");
  const std::string path = dir.file("queue.db");
  {
    std::string reason;
    auto queue = OpenSqliteQueue(path, SyncMode::kFull, reason);
    ASSERT_TRUE(queue) << reason;
    const auto ids = queue->Add({{1234567, "Disk full", 0, PageSource::kSnpp},
                                 {99, "del\x7f esc\x1b", 0, PageSource::kHttp}},
                                kAccepted, 60000);
    ASSERT_TRUE(ids) << queue->LastError();
    ASSERT_TRUE(queue->TakeNextDue(kAccepted));
    const Attempt confirmed{kAccepted, AttemptOutcome::kConfirmed, "\x19OK"};
    ASSERT_TRUE(queue->RecordAttempt(ids->front(), confirmed, PageState::kConfirmed, 0));
  }
  const AdminRun listed = List(dir, path, true);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out,
            "ID        ACCEPTED              ADDRESS  LENGTH  STATE        ATTEMPTS  ANSWER  TEXT\n"
            "1         2026-12-24T10:31:37Z  1234567  9       confirmed    1         194f4b  Disk "
            "full\n"
            "2         2026-12-24T10:31:37Z  99       9       queued       0         -       "
            "del\\x7f esc\\x1b\n");
}

TEST(QueueListing, AnErrorLineShowsEveryControlByteOfThePathAsAQuestionMark) {
  TempDir dir("listing");
  const std::string path = dir.file("gone\x7f\x1b[2J\n.db");
  const AdminRun listed = List(dir, path, false);
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err, "kestranid: " + dir.file("gone??[2J?.db") + ": no queue file there\n");
}

}  // namespace
}  // namespace kestrani
