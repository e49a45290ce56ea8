// The front ends' way to read the queue without waiting for the disk: each read runs on a thread
// of the reader's own, with a PageQueue connection of its own, one at a time in the order asked.
// done is called on the reader's thread with what was read; the caller posts the answer onto its
// own loop (as with the QueueWriter).
//
// The reader keeps the waiting count its last read found (-1: the file could not be read), so
// that a question about the queue's health is answered at once; RefreshCount asks for a fresh
// one (once, however often it is asked while one is on its way). beforeEachRead, when given,
// runs on the reader's thread before each read (a test's way to make the disk slow). The
// destructor does the reads asked for and joins the thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/common/work_thread.h"
#include "gateway/queue/page_queue.h"

namespace kestrani {

class QueueReader {
 public:
  struct FoundPage {
    std::optional<StoredPage> page;
    std::vector<Attempt> attempts;
  };
  // The open pages, all of them and by class, read at once.
  struct Depth {
    std::int64_t waiting = -1;  // -1: the file could not be read
    std::optional<UnixMs> oldestAcceptedMs;
    DepthByClass byClass{};  // all empty when the file could not be read
  };

  QueueReader(std::unique_ptr<PageQueue> queue, std::function<void()> beforeEachRead = {});
  ~QueueReader();
  QueueReader(const QueueReader&) = delete;
  QueueReader& operator=(const QueueReader&) = delete;

  void FindPage(std::int64_t id, std::function<void(FoundPage)> done);
  // The pages of that equipment input's call (its reference), newest first, at most
  // kMostOfCall of them; nothing when the file could not be read.
  static constexpr std::size_t kMostOfCall = 16;
  void FindByReference(std::string input, std::string reference,
                       std::function<void(std::optional<std::vector<StoredPage>>)> done);
  // A view of the pages filter matches, as PageQueue::ListPages gives it; nothing when the file
  // could not be read.
  void ListPages(PageFilter filter, std::optional<std::int64_t> beforeId, std::size_t limit,
                 std::function<void(std::optional<PageView>)> done);
  void ReadDepth(std::function<void(Depth)> done);
  void RefreshCount();
  std::int64_t LastCountWaiting() const { return lastCount_.load(); }

 private:
  using Read = std::function<void(PageQueue& queue)>;
  std::int64_t Count(PageQueue& queue);
  void ReadEach(std::deque<Read>& reads);

  std::unique_ptr<PageQueue> queue_;
  std::function<void()> beforeEachRead_;
  std::atomic<std::int64_t> lastCount_{-1};
  std::atomic<bool> countAsked_{false};
  WorkThread<Read> thread_;  // last: its reads use the members above
};

}  // namespace kestrani
