// The queue file: every page the gateway accepted, with its state and its attempts, in SQLite.
//
// One PageQueue is one connection to the file; each thread that uses the queue opens its own
// (the front ends' writer and the sender), and SQLite's WAL mode lets them work side by side.
// Open creates the file when it is missing, checks it (quick_check) and sets WAL with a busy
// timeout. Commits of new pages are synchronous (on disk before Add returns); the sender's own
// commits are kept through a crash of the process, and a power cut loses at most their last
// ones, which then only means one more copy of a page (see SyncMode).
//
// A page is queued (waiting for its first attempt), sending (taken by the sender), refused or
// unconfirmed (its last attempt got that answer; it waits for its retry), confirmed, failed
// (attempts used up) or expired (its lifetime ran out first). The waiting states are queued,
// refused and unconfirmed; a waiting page is due at its due time. The sender takes the oldest
// due page (by id, which is the order of acceptance), so a page waiting for its retry does not
// hold back the pages behind it.
//
// A request that must be stored once only carries a key (AddOnce, AddAll): its pages and the key
// are stored in the same transaction as the key's lookup, so a repeat of the request within the
// key's window finds the ids of the first, however the process ended in between. Keys are
// forgotten once their window has passed (ForgetKeys).
//
// No method throws; a failure of the file is a result (false, nothing) with its reason in
// LastError().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/page/page.h"
#include "gateway/queue/sqlite_handle.h"

struct sqlite3;

namespace kestrani {

// One request of a group stored together (AddAll): its pages and, when it must be stored once
// only, its key (empty: none) with its window. The pointer is the caller's and must outlive the
// call.
struct AddRequest {
  const std::vector<NewPage>* pages = nullptr;
  std::string_view key;
  UnixMs windowMs = 0;
};

// What one request got: the ids of its pages; with duplicate, the ids stored with its key earlier
// (then nothing new was stored).
struct Added {
  std::vector<std::int64_t> ids;
  bool duplicate = false;
};

enum class SyncMode {
  kFull,    // every commit on disk before it returns: for pages a client is told are accepted
  kNormal,  // commits survive a crash of the process; a power cut may undo the last ones
};

class PageQueue {
 public:
  static std::unique_ptr<PageQueue> Open(const std::string& path, SyncMode mode,
                                         std::string& reason);
  ~PageQueue();
  PageQueue(const PageQueue&) = delete;
  PageQueue& operator=(const PageQueue&) = delete;

  // Stores the pages in one transaction, all or none, accepted at nowMs and expiring lifetimeMs
  // later (a held page: lifetimeMs after its due time, so that a hold longer than the lifetime
  // does not expire it unsent). A due time before nowMs is stored as nowMs. Their ids in the
  // order given; nothing when the commit failed (then none is stored).
  std::optional<std::vector<std::int64_t>> Add(const std::vector<NewPage>& pages, UnixMs nowMs,
                                               UnixMs lifetimeMs);

  // Add with a key: when key was stored less than windowMs before nowMs, nothing is stored and
  // the result has the ids stored with it then and duplicate set; otherwise the pages are stored
  // as by Add, and the key with their ids (forgotten windowMs after nowMs), all in one
  // transaction. Nothing when the commit failed (then neither pages nor key are stored).
  std::optional<Added> AddOnce(const std::vector<NewPage>& pages, std::string_view key,
                               UnixMs windowMs, UnixMs nowMs, UnixMs lifetimeMs);

  // The requests in one transaction, in their order, each as by Add or AddOnce (a later request
  // with the key of an earlier one is its duplicate). One result per request; nothing when the
  // commit failed (then nothing of any of them is stored).
  std::optional<std::vector<Added>> AddAll(const std::vector<AddRequest>& requests, UnixMs nowMs,
                                           UnixMs lifetimeMs);

  // Forgets the keys whose window has passed at nowMs; how many, or -1 on failure.
  std::int64_t ForgetKeys(UnixMs nowMs);

  // At start: pages left "sending" by a process that stopped mid-send wait again, due at once,
  // their attempts unchanged, in the waiting state they had (queued before a first attempt,
  // otherwise the outcome of their last one). Their ids.
  std::vector<std::int64_t> RequeueInterrupted();

  // Waiting pages whose expiry is at or before nowMs become "expired". Their ids.
  std::vector<std::int64_t> ExpireOverdue(UnixMs nowMs);

  // The oldest waiting page due at nowMs and not yet expired, marked "sending" in the same
  // transaction; nothing when none is due (or the file failed: see LastError()). The page comes
  // back as it was before the mark (its state the waiting one it had, for ReturnUnsent).
  std::optional<StoredPage> TakeNextDue(UnixMs nowMs);

  // The earliest due time of a waiting page; nothing when none waits.
  std::optional<UnixMs> NextDueMs();

  // Keeps an attempt on a "sending" page and moves the page to state, due again at dueMs when
  // state is a waiting one. The attempt count goes up by one. False (nothing changed) when the
  // page is not "sending" or state is queued or sending.
  bool RecordAttempt(std::int64_t id, const Attempt& attempt, PageState state, UnixMs dueMs);

  // A "sending" page that never reached the transmitter (the port was gone): waiting again as it
  // was before it was taken, no attempt counted. False when the page is not "sending" or
  // previous is not a waiting state.
  bool ReturnUnsent(std::int64_t id, PageState previous);

  std::optional<StoredPage> Find(std::int64_t id);
  std::vector<Attempt> AttemptsOf(std::int64_t id);
  std::vector<StoredPage> List();  // every page, by id
  std::int64_t CountWaiting();     // queued, refused, unconfirmed and sending; -1 on failure
  std::optional<UnixMs> OldestWaitingAcceptedMs();  // of the first waiting or sending by id
  std::string IntegrityCheck();                     // "ok" when the file is sound

  // Caps the file at maxPages of SQLite's pages on this connection (PRAGMA max_page_count): a
  // commit that would grow it further fails as on a full disk. For tests of that failure.
  bool CapPages(std::int64_t maxPages);
  const std::string& LastError() const { return lastError_; }

 private:
  explicit PageQueue(SqliteDb db);
  sqlite3* Db() const { return db_.get(); }
  StatementCache* Cache() { return &statements_; }
  bool Insert(const std::vector<NewPage>& pages, UnixMs nowMs, UnixMs lifetimeMs,
              std::vector<std::int64_t>& ids);
  bool ReadNextDue(UnixMs nowMs, std::optional<StoredPage>& page);
  bool AddRequestOf(const AddRequest& request, UnixMs nowMs, UnixMs lifetimeMs, Added& added);
  bool FindKey(std::string_view key, UnixMs windowMs, UnixMs nowMs, std::optional<Added>& found);
  bool StoreKey(std::string_view key, UnixMs windowMs, UnixMs nowMs,
                const std::vector<std::int64_t>& ids);
  bool Fail(const char* what);  // keeps what failed and SQLite's reason in lastError_; false

  SqliteDb db_;
  StatementCache statements_;  // goes before db_ closes
  std::string lastError_;
};

}  // namespace kestrani
