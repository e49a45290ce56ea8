// SqlitePageQueue's pages taken to go on air in the frame of a page already taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gateway/sqlite/page_rows.h"
#include "gateway/sqlite/sqlite_page_queue.h"
#include "gateway/sqlite/take_statements.h"

namespace kestrani {
namespace {

// The most rows one read gives: a frame holds a few hundred bytes, so one read mostly ends the
// run, and a run that goes on is read on in reads of this size, never all at once.
constexpr std::int64_t kJoinBatch = 32;

}  // namespace

std::vector<StoredPage> SqlitePageQueue::TakeJoinable(const StoredPage& lead, UnixMs nowMs,
                                                      std::size_t roomBytes,
                                                      std::string_view separator) {
  lastError_.clear();
  Transaction transaction(Db());
  std::vector<StoredPage> joined;
  bool taken = transaction.Began() && ReadJoinable(lead, nowMs, roomBytes, separator, joined);
  for (std::size_t i = 0; taken && i < joined.size(); ++i) taken = MarkSending(joined[i].id);
  // With none to join, nothing is committed: the transaction rolls back.
  if (taken && (joined.empty() || transaction.Commit())) return joined;
  Fail("take pages to join");
  return {};
}

bool SqlitePageQueue::ReadJoinable(const StoredPage& lead, UnixMs nowMs, std::size_t roomBytes,
                                   std::string_view separator, std::vector<StoredPage>& joined) {
  std::size_t used = lead.text.size();
  std::int64_t after = lead.id;
  for (;;) {
    Statement next(Db(), JoinableSql().c_str(), Cache());
    next.Bind(1, PriorityValue(lead.priority)).Bind(2, after).Bind(3, lead.address);
    next.Bind(4, nowMs).Bind(5, kJoinBatch);
    std::int64_t read = 0;
    int step = next.Step();
    for (; step == Statement::kRow; step = next.Step(), ++read) {
      StoredPage page = ReadPage(next);
      const std::size_t need = separator.size() + page.text.size();
      if (used > roomBytes || need > roomBytes - used) return true;  // the run ends here
      used += need;
      after = page.id;
      joined.push_back(std::move(page));
    }
    if (step != Statement::kDone) return false;
    if (read < kJoinBatch) return true;  // no more to read
  }
}

}  // namespace kestrani
