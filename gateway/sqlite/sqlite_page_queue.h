// PageQueue on one SQLite connection (queue/page_queue.h gives the contract, sqlite_queue.h opens
// it), for this room only: its operations are in sqlite_page_queue*.cpp, the schema and the state
// terms its statements share with it in queue_schema.h, the rows it reads in page_rows.h, the
// statements of the views in view_statements.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/queue/page_queue.h"
#include "gateway/sqlite/sqlite_handle.h"

namespace kestrani {

class SqlitePageQueue final : public PageQueue {
 public:
  explicit SqlitePageQueue(SqliteDb db);

  std::optional<std::vector<std::int64_t>> Add(const std::vector<NewPage>& pages, UnixMs nowMs,
                                               UnixMs lifetimeMs) override;
  std::optional<Added> AddOnce(const std::vector<NewPage>& pages, std::string_view key,
                               UnixMs windowMs, UnixMs nowMs, UnixMs lifetimeMs) override;
  std::optional<std::vector<Added>> AddAll(const std::vector<AddRequest>& requests, UnixMs nowMs,
                                           UnixMs lifetimeMs) override;
  std::int64_t ForgetKeys(UnixMs nowMs) override;
  std::vector<std::int64_t> RequeueInterrupted() override;
  std::vector<std::int64_t> ExpireOverdue(UnixMs nowMs) override;
  std::optional<StoredPage> TakeNextDue(UnixMs nowMs) override;
  std::vector<StoredPage> TakeJoinable(const StoredPage& lead, UnixMs nowMs, std::size_t roomBytes,
                                       std::string_view separator) override;
  std::optional<UnixMs> NextDueMs() override;
  bool RecordAttempt(std::int64_t id, const Attempt& attempt, PageState state,
                     UnixMs dueMs) override;
  bool ReturnUnsent(std::int64_t id, PageState previous) override;
  std::optional<std::vector<std::int64_t>> CancelWaiting(std::string_view input,
                                                         std::string_view reference) override;
  std::optional<std::vector<StoredPage>> FindByReference(std::string_view input,
                                                         std::string_view reference,
                                                         std::size_t most) override;
  std::optional<StoredPage> Find(std::int64_t id) override;
  std::vector<Attempt> AttemptsOf(std::int64_t id) override;
  std::vector<StoredPage> List() override;
  std::optional<PageView> ListPages(const PageFilter& filter, std::optional<std::int64_t> beforeId,
                                    std::size_t limit) override;
  std::int64_t CountWaiting() override;
  std::optional<UnixMs> OldestWaitingAcceptedMs() override;
  std::optional<DepthByClass> ReadDepthByClass() override;
  std::string IntegrityCheck() override;
  bool CapPages(std::int64_t maxPages) override;
  const std::string& LastError() const override { return lastError_; }

 private:
  sqlite3* Db() const { return db_.get(); }
  StatementCache* Cache() { return &statements_; }
  bool Insert(const std::vector<NewPage>& pages, UnixMs nowMs, UnixMs lifetimeMs,
              std::vector<std::int64_t>& ids);
  bool ReadNextDue(UnixMs nowMs, std::optional<StoredPage>& page);
  bool MarkSending(std::int64_t id);  // false when it failed
  // The pages TakeJoinable takes, read in batches; false when a read failed.
  bool ReadJoinable(const StoredPage& lead, UnixMs nowMs, std::size_t roomBytes,
                    std::string_view separator, std::vector<StoredPage>& joined);
  bool InsertAttempt(std::int64_t id, const Attempt& attempt);  // false when it failed
  // The pages a statement of SelectPages gives; what failed, when it did, in lastError_.
  std::vector<StoredPage> ReadPages(Statement& select, const char* what);
  // The number in the first row of sql (a text kept for the program's life); nothing when there
  // is no row, or the statement failed (then what failed is in lastError_).
  std::optional<std::int64_t> FirstNumber(const std::string& sql, const char* what);
  bool AddRequestOf(const AddRequest& request, UnixMs nowMs, UnixMs lifetimeMs, Added& added);
  bool FindKey(std::string_view key, UnixMs windowMs, UnixMs nowMs, std::optional<Added>& found);
  bool StoreKey(std::string_view key, UnixMs windowMs, UnixMs nowMs,
                const std::vector<std::int64_t>& ids);
  bool NotSending(std::int64_t id);  // keeps that the page is not being sent in lastError_; false
  bool Fail(const char* what);       // keeps what failed and SQLite's reason in lastError_; false

  SqliteDb db_;
  StatementCache statements_;  // goes before db_ closes
  std::string lastError_;
};

}  // namespace kestrani
