// The front ends' way into the queue: pages are committed on a thread of the writer's own, in
// batches. Every request that is waiting when a commit begins joins that commit, so that many
// clients share one sync of the file (group commit) and the event loop never waits for the disk.
//
// Submit hands over the pages of one request; done is called once, on the writer's thread, with
// the ids (in the order given) after the commit is on disk, or with nothing and the reason when
// the queue could not store them; then none of the request's pages is stored (a batch that fails
// is retried request by request, so that one request cannot fail another). The caller posts the
// answer onto its own loop. onCommitted runs after each successful commit (to wake the sender).
// The destructor commits what was submitted, calls every done, and joins the thread; a Submit
// must not race it. The writer's PageQueue is opened with SyncMode::kFull.
//
// Cancel runs on the same thread, in the order of submission: the requests submitted before it
// are committed first, those after it later, so that a reset that arrives after its call cancels
// the call's pages. Its done gets the ids of the pages it cancelled (PageQueue::CancelWaiting),
// or nothing and the reason; onCommitted does not run for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/common/work_thread.h"
#include "gateway/queue/page_queue.h"

namespace kestrani {

class QueueWriter {
 public:
  using Done = std::function<void(const std::optional<std::vector<std::int64_t>>& ids,
                                  const std::string& reason)>;

  QueueWriter(std::unique_ptr<PageQueue> queue, UnixMs lifetimeMs,
              std::function<void()> onCommitted);
  ~QueueWriter();
  QueueWriter(const QueueWriter&) = delete;
  QueueWriter& operator=(const QueueWriter&) = delete;

  void Submit(std::vector<NewPage> pages, Done done);

  // A request that must be stored once only: an HTTP Idempotency-Key, or the fingerprint of an
  // Alertmanager notification. Within the same transaction as the pages, the key is looked up:
  // when it was stored less than windowMs ago, nothing is stored and done gets the ids stored
  // with it then and duplicate = true; otherwise the pages and the key are stored together.
  struct RequestKey {
    std::string key;  // with a prefix of its kind ("idempotency:", "alertmanager:")
    UnixMs windowMs = 0;
  };
  using KeyedDone = std::function<void(const std::optional<std::vector<std::int64_t>>& ids,
                                       bool duplicate, const std::string& reason)>;
  // Keyed requests join the group commits like the others. Now and then (at most once a
  // minute) the writer forgets the keys whose window has passed.
  void SubmitOnce(std::vector<NewPage> pages, RequestKey key, KeyedDone done);

  // The waiting pages of that equipment input's call (its reference) become cancelled.
  void Cancel(std::string input, std::string reference, Done done);

 private:
  // The call whose waiting pages a Cancel cancels.
  struct Call {
    std::string input;
    std::string reference;
  };
  struct Request {
    std::vector<NewPage> pages;
    Done done;                   // of Submit, or of Cancel
    RequestKey key;              // of SubmitOnce (its key not empty)
    KeyedDone keyedDone;         // of SubmitOnce
    std::optional<Call> cancel;  // of Cancel (then there are no pages)
  };
  // The batch in its order: the requests between two cancels committed together, each cancel
  // after those before it.
  void Work(std::deque<Request>& batch);
  void Commit(std::deque<Request>& batch);
  void CancelCall(Request& request);
  bool CommitTogether(std::deque<Request>& batch);  // false: nothing stored
  void Committed();
  void ForgetOldKeys();
  static AddRequest ToAdd(const Request& request);
  static void Answer(Request& request, const std::optional<Added>& added,
                     const std::string& reason);

  std::unique_ptr<PageQueue> queue_;
  UnixMs lifetimeMs_;
  std::function<void()> onCommitted_;
  bool forgotOnce_ = false;  // this and lastForget_: the writer thread's own
  std::chrono::steady_clock::time_point lastForget_;
  WorkThread<Request> thread_;  // last: its batches use the members above
};

}  // namespace kestrani
