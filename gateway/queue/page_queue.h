// The queue: every page the gateway accepted, with its state and its attempts, kept in a file.
// This is what the rooms that use the queue see; how the file is kept is behind it (sqlite/
// keeps it in SQLite, and opens it).
//
// One PageQueue is one connection to the file; each thread that uses the queue opens its own
// (the front ends' writer and the sender), and they work side by side. Commits of new pages are
// synchronous (on disk before Add returns); the sender's own commits are kept through a crash of
// the process, and a power cut loses at most their last ones, which then only means one more
// copy of a page (see SyncMode).
//
// A page is queued (waiting for its first attempt), sending (taken by the sender), refused or
// unconfirmed (its last attempt got that answer; it waits for its retry), confirmed, failed
// (attempts used up), expired (its lifetime ran out first) or cancelled (its equipment reset the
// call while the page waited: CancelWaiting; it was never sent). The waiting states are queued,
// refused and unconfirmed; a waiting page is due at its due time. The sender takes the due page
// of the highest class (priority.h), and within it the oldest (by id, which is the order of
// acceptance), so a page waiting for its retry does not hold back the pages behind it. Pages of
// one class waiting for the same pager may be taken with it, to go on air in its frame
// (TakeJoinable).
//
// A request that must be stored once only carries a key (AddOnce, AddAll): its pages and the key
// are stored in the same transaction as the key's lookup, so a repeat of the request within the
// key's window finds the ids of the first, however the process ended in between. Keys are
// forgotten once their window has passed (ForgetKeys).
//
// A page from an equipment input keeps the input's name and the call as the equipment named it
// (its reference): the pages of one call are found by both (FindByReference), and those that
// still wait are cancelled together when the equipment resets the call (CancelWaiting). A page
// with no input (an empty one) is never found or cancelled that way.
//
// An operator's console reads the queue in views (ListPages): the pages a filter matches, newest
// first (by id), a bounded number at a time; the next view of the same filter goes on before the
// last id of the one before (keyset paging), so that pages accepted in between push nothing
// twice onto it and none off it. A view does not count its matches: that would read every one.
//
// No method throws; a failure of the file is a result (false, nothing) with its reason in
// LastError().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/page/page.h"
#include "gateway/page/priority.h"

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

// The pages of one class that wait or are being sent, and the acceptance time of the oldest.
struct ClassDepth {
  std::int64_t waiting = 0;
  std::optional<UnixMs> oldestAcceptedMs;
};
using DepthByClass = std::array<ClassDepth, kPriorityCount>;  // by PriorityIndex

// What a view shows: the pages that match every term given (a term not given matches all).
// recipient is a name of the config (a pager's or a group's; its case is ignored, as the config
// ignores it) matching the name a page was asked for, or an address in digits (a name is never
// digits only) matching the page's address; an empty one matches the pages whose client gave the
// address itself. The acceptance times are inclusive.
struct PageFilter {
  std::set<PageState> states;  // empty: every state
  std::optional<std::string> recipient;
  std::optional<PageSource> source;
  std::optional<UnixMs> acceptedFromMs;
  std::optional<UnixMs> acceptedToMs;
};

// One view: its pages newest first, and when more match, the id the next view goes on before.
struct PageView {
  std::vector<StoredPage> pages;
  std::optional<std::int64_t> nextBeforeId;
};
// The most pages of one view; a view asked for more (or for none) gets this many (or one).
inline constexpr std::size_t kMostPagesOfView = 500;

// How far a connection's commits are on disk when they return.
enum class SyncMode {
  kFull,    // every commit on disk before it returns: for pages a client is told are accepted
  kNormal,  // commits survive a crash of the process; a power cut may undo the last ones
};

class PageQueue {
 public:
  PageQueue() = default;
  virtual ~PageQueue() = default;
  PageQueue(const PageQueue&) = delete;
  PageQueue& operator=(const PageQueue&) = delete;
  PageQueue(PageQueue&&) = delete;
  PageQueue& operator=(PageQueue&&) = delete;

  // Stores the pages in one transaction, all or none, accepted at nowMs and expiring their
  // lifetime later (NewPage::lifetimeMs, or lifetimeMs for a page that gives none; a held page:
  // after its due time, so that a hold longer than the lifetime does not expire it unsent). A due
  // time before nowMs is stored as nowMs. Their ids in the order given; nothing when the commit
  // failed (then none is stored).
  virtual std::optional<std::vector<std::int64_t>> Add(const std::vector<NewPage>& pages,
                                                       UnixMs nowMs, UnixMs lifetimeMs) = 0;

  // Add with a key: when key was stored less than windowMs before nowMs, nothing is stored and
  // the result has the ids stored with it then and duplicate set; otherwise the pages are stored
  // as by Add, and the key with their ids (forgotten windowMs after nowMs), all in one
  // transaction. Nothing when the commit failed (then neither pages nor key are stored).
  virtual std::optional<Added> AddOnce(const std::vector<NewPage>& pages, std::string_view key,
                                       UnixMs windowMs, UnixMs nowMs, UnixMs lifetimeMs) = 0;

  // The requests in one transaction, in their order, each as by Add or AddOnce (a later request
  // with the key of an earlier one is its duplicate). One result per request; nothing when the
  // commit failed (then nothing of any of them is stored).
  virtual std::optional<std::vector<Added>> AddAll(const std::vector<AddRequest>& requests,
                                                   UnixMs nowMs, UnixMs lifetimeMs) = 0;

  // Forgets the keys whose window has passed at nowMs; how many, or -1 on failure.
  virtual std::int64_t ForgetKeys(UnixMs nowMs) = 0;

  // At start: pages left "sending" by a process that stopped mid-send wait again, due at once,
  // their attempts unchanged, in the waiting state they had (queued before a first attempt,
  // otherwise the outcome of their last one). Their ids.
  virtual std::vector<std::int64_t> RequeueInterrupted() = 0;

  // Waiting pages whose expiry is at or before nowMs become "expired". Their ids.
  virtual std::vector<std::int64_t> ExpireOverdue(UnixMs nowMs) = 0;

  // The waiting page due at nowMs and not yet expired of the highest class, the oldest of it,
  // marked "sending" in the same transaction; nothing when none is due (or the file failed: see
  // LastError()). The page comes back as it was before the mark (its state the waiting one it
  // had, for ReturnUnsent).
  virtual std::optional<StoredPage> TakeNextDue(UnixMs nowMs) = 0;

  // After lead was taken: the waiting pages due at nowMs and not yet expired of lead's class and
  // address that are not tracked (no pass code), younger than lead, in the order of acceptance, as
  // many as fit beside lead's text in roomBytes when each is put after the one before with
  // separator between (the first that does not fit ends the run: it and those after it stay for a
  // later frame). They are marked "sending" in one transaction and come back as they were before
  // the mark; none when none fits (or the file failed: see LastError()).
  virtual std::vector<StoredPage> TakeJoinable(const StoredPage& lead, UnixMs nowMs,
                                               std::size_t roomBytes,
                                               std::string_view separator) = 0;

  // The earliest due time of a waiting page; nothing when none waits.
  virtual std::optional<UnixMs> NextDueMs() = 0;

  // Keeps an attempt on a "sending" page and moves the page to state, due again at dueMs when
  // state is a waiting one; the page's sentWith becomes the attempt's. The attempt count goes
  // up by one. False (nothing changed) when the
  // page is not "sending" or state is queued or sending.
  virtual bool RecordAttempt(std::int64_t id, const Attempt& attempt, PageState state,
                             UnixMs dueMs) = 0;

  // A "sending" page that never reached the transmitter (the port was gone): waiting again as it
  // was before it was taken, no attempt counted. False when the page is not "sending" or
  // previous is not a waiting state.
  virtual bool ReturnUnsent(std::int64_t id, PageState previous) = 0;

  // The waiting pages (queued, refused, unconfirmed; not sending) of that input and reference
  // become cancelled, in one transaction. Their ids; nothing on failure.
  virtual std::optional<std::vector<std::int64_t>> CancelWaiting(std::string_view input,
                                                                 std::string_view reference) = 0;
  // The pages of that input and reference, newest first, at most most of them; nothing on
  // failure.
  virtual std::optional<std::vector<StoredPage>> FindByReference(std::string_view input,
                                                                 std::string_view reference,
                                                                 std::size_t most) = 0;

  virtual std::optional<StoredPage> Find(std::int64_t id) = 0;
  virtual std::vector<Attempt> AttemptsOf(std::int64_t id) = 0;
  virtual std::vector<StoredPage> List() = 0;  // every page, by id
  // The pages filter matches with an id below beforeId (none given: from the newest), newest
  // first, at most limit of them (bounded to 1 .. kMostPagesOfView), with nextBeforeId set when
  // more match; nothing on failure.
  virtual std::optional<PageView> ListPages(const PageFilter& filter,
                                            std::optional<std::int64_t> beforeId,
                                            std::size_t limit) = 0;
  // Queued, refused, unconfirmed and sending pages; -1 on failure.
  virtual std::int64_t CountWaiting() = 0;
  // The acceptance time of the oldest waiting or sending page: the earliest of each class's
  // first by id.
  virtual std::optional<UnixMs> OldestWaitingAcceptedMs() = 0;
  // CountWaiting and OldestWaitingAcceptedMs for each class; nothing on failure.
  virtual std::optional<DepthByClass> ReadDepthByClass() = 0;
  virtual std::string IntegrityCheck() = 0;  // "ok" when the file is sound

  // Caps the file at maxPages of its storage pages on this connection: a commit that would grow
  // it further fails as on a full disk. For tests of that failure.
  virtual bool CapPages(std::int64_t maxPages) = 0;
  // Why the last call that failed did.
  virtual const std::string& LastError() const = 0;
};

}  // namespace kestrani
