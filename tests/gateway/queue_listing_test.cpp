// kestranid queue: the listing of a queue file, its answers in hex and its texts made safe for a
// terminal, and an error line that stays one line whatever the path holds.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/unique_fd.h"
#include "gateway/admin/admin_commands.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

constexpr UnixMs kAccepted = 1798108297999;  // 2026-12-24T10:31:37Z

struct Listed {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Listed List(const TempDir& dir, const std::string& queuePath, bool withText) {
  GatewayConfig config;
  config.queuePath = queuePath;
  Listed listed;
  {
    const UniqueFd out(open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    const UniqueFd err(open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    listed.status = RunQueueListing(config, withText, out.Get(), err.Get());
  }
  listed.out = ReadBack(dir.file("out"));
  listed.err = ReadBack(dir.file("err"));
  return listed;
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
  const Listed listed = List(dir, path, true);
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
  const Listed listed = List(dir, path, false);
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err, "kestranid: " + dir.file("gone??[2J?.db") + ": no queue file there\n");
}

}  // namespace
}  // namespace kestrani
