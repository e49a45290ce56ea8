// SqlitePageQueue's pages of an equipment input's call: found by the call, and cancelled while
// they wait.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "gateway/sqlite/input_statements.h"
#include "gateway/sqlite/page_rows.h"
#include "gateway/sqlite/sqlite_page_queue.h"

namespace kestrani {

std::optional<std::vector<std::int64_t>> SqlitePageQueue::CancelWaiting(
    std::string_view input, std::string_view reference) {
  lastError_.clear();
  Transaction transaction(Db());
  Statement cancel(Db(), CancelWaitingSql().c_str(), Cache());
  std::vector<std::int64_t> ids;
  const bool done = transaction.Began() &&
                    cancel.BindText(1, input).BindText(2, reference).EachRow([&] {
                      ids.push_back(cancel.Int(0));
                    }) &&
                    transaction.Commit();
  if (!done) {
    Fail("cancel pages");
    return std::nullopt;
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<std::vector<StoredPage>> SqlitePageQueue::FindByReference(std::string_view input,
                                                                        std::string_view reference,
                                                                        std::size_t most) {
  lastError_.clear();
  constexpr auto kHighest = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  const auto limit = static_cast<std::int64_t>(std::min(most, kHighest));
  Statement find(Db(), ByReferenceSql().c_str(), Cache());
  find.BindText(1, input).BindText(2, reference).Bind(3, limit);
  std::vector<StoredPage> pages;
  if (!find.EachRow([&] { pages.push_back(ReadPage(find)); })) {
    Fail("find the pages of a call");
    return std::nullopt;
  }
  return pages;
}

}  // namespace kestrani
