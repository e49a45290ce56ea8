// SqlitePageQueue's requests that must be stored once only: the keys, their windows and their ids.
#include <utility>

#include "gateway/sqlite/sqlite_page_queue.h"

namespace kestrani {

std::optional<Added> SqlitePageQueue::AddOnce(const std::vector<NewPage>& pages,
                                              std::string_view key, UnixMs windowMs, UnixMs nowMs,
                                              UnixMs lifetimeMs) {
  auto added = AddAll({AddRequest{&pages, key, windowMs}}, nowMs, lifetimeMs);
  if (!added) return std::nullopt;
  return std::move(added->front());
}

std::optional<std::vector<Added>> SqlitePageQueue::AddAll(const std::vector<AddRequest>& requests,
                                                          UnixMs nowMs, UnixMs lifetimeMs) {
  lastError_.clear();
  Transaction transaction(Db());
  std::vector<Added> results(requests.size());
  bool stored = transaction.Began();
  for (std::size_t i = 0; stored && i < requests.size(); ++i) {
    stored = AddRequestOf(requests[i], nowMs, lifetimeMs, results[i]);
  }
  if (stored && transaction.Commit()) return results;
  Fail("store pages");
  return std::nullopt;
}

bool SqlitePageQueue::AddRequestOf(const AddRequest& request, UnixMs nowMs, UnixMs lifetimeMs,
                                   Added& added) {
  if (request.key.empty()) return Insert(*request.pages, nowMs, lifetimeMs, added.ids);
  std::optional<Added> earlier;
  if (!FindKey(request.key, request.windowMs, nowMs, earlier)) return false;
  if (earlier) {
    added = std::move(*earlier);
    return true;
  }
  return Insert(*request.pages, nowMs, lifetimeMs, added.ids) &&
         StoreKey(request.key, request.windowMs, nowMs, added.ids);
}

bool SqlitePageQueue::FindKey(std::string_view key, UnixMs windowMs, UnixMs nowMs,
                              std::optional<Added>& found) {
  Statement find(Db(), "SELECT stored_ms FROM request_keys WHERE key = ?1", Cache());
  std::optional<UnixMs> storedMs;
  if (!find.BindText(1, key).FirstRow([&] { storedMs = find.Int(0); })) return false;
  if (!storedMs || nowMs - *storedMs >= windowMs) return true;  // new, or its window has passed
  Statement ids(Db(), "SELECT page_id FROM request_key_pages WHERE key = ?1 ORDER BY position",
                Cache());
  found = Added{{}, true};
  return ids.BindText(1, key).EachRow([&] { found->ids.push_back(ids.Int(0)); });
}

bool SqlitePageQueue::StoreKey(std::string_view key, UnixMs windowMs, UnixMs nowMs,
                               const std::vector<std::int64_t>& ids) {
  // A key whose window has passed but that is not forgotten yet is replaced.
  Statement clear(Db(), "DELETE FROM request_key_pages WHERE key = ?1", Cache());
  Statement store(Db(),
                  "INSERT OR REPLACE INTO request_keys(key, stored_ms, forget_ms) "
                  "VALUES(?1, ?2, ?3)",
                  Cache());
  if (!clear.BindText(1, key).Done() ||
      !store.BindText(1, key).Bind(2, nowMs).Bind(3, nowMs + windowMs).Done()) {
    return false;
  }
  Statement page(Db(), "INSERT INTO request_key_pages(key, position, page_id) VALUES(?1, ?2, ?3)",
                 Cache());
  page.BindText(1, key);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!page.Bind(2, static_cast<std::int64_t>(i)).Bind(3, ids[i]).Done()) return false;
    page.Reset();
  }
  return true;
}

std::int64_t SqlitePageQueue::ForgetKeys(UnixMs nowMs) {
  lastError_.clear();
  Transaction transaction(Db());
  Statement pages(Db(),
                  "DELETE FROM request_key_pages WHERE key IN "
                  "(SELECT key FROM request_keys WHERE forget_ms <= ?1)",
                  Cache());
  Statement keys(Db(), "DELETE FROM request_keys WHERE forget_ms <= ?1 RETURNING key", Cache());
  std::int64_t forgotten = 0;
  const bool done = transaction.Began() && pages.Bind(1, nowMs).Done() &&
                    keys.Bind(1, nowMs).EachRow([&] { ++forgotten; }) && transaction.Commit();
  if (done) return forgotten;
  Fail("forget request keys");
  return -1;
}

}  // namespace kestrani
