#include "gateway/queue/queue_reader.h"

#include <optional>
#include <utility>

#include "gateway/queue/class_depth.h"

namespace kestrani {

QueueReader::QueueReader(std::unique_ptr<PageQueue> queue, std::function<void()> beforeEachRead)
    : queue_(std::move(queue)),
      beforeEachRead_(std::move(beforeEachRead)),
      thread_([this](std::deque<Read>& reads) { ReadEach(reads); }) {
  Count(*queue_);  // at start, before anyone can ask for a read
}

QueueReader::~QueueReader() = default;

void QueueReader::FindPage(std::int64_t id, std::function<void(FoundPage)> done) {
  thread_.Post([id, done = std::move(done)](PageQueue& queue) {
    FoundPage found;
    found.page = queue.Find(id);
    if (found.page) found.attempts = queue.AttemptsOf(id);
    done(std::move(found));
  });
}

void QueueReader::FindByReference(
    std::string input, std::string reference,
    std::function<void(std::optional<std::vector<StoredPage>>)> done) {
  thread_.Post([input = std::move(input), reference = std::move(reference),
                done = std::move(done)](PageQueue& queue) {
    done(queue.FindByReference(input, reference, kMostOfCall));
  });
}

void QueueReader::ListPages(PageFilter filter, std::optional<std::int64_t> beforeId,
                            std::size_t limit, std::function<void(std::optional<PageView>)> done) {
  thread_.Post([filter = std::move(filter), beforeId, limit, done = std::move(done)](
                   PageQueue& queue) { done(queue.ListPages(filter, beforeId, limit)); });
}

void QueueReader::ReadDepth(std::function<void(Depth)> done) {
  thread_.Post([this, done = std::move(done)](PageQueue& queue) {
    Depth depth;
    if (const std::optional<DepthByClass> byClass = queue.ReadDepthByClass()) {
      depth.byClass = *byClass;
      depth.waiting = WaitingOf(*byClass);
      depth.oldestAcceptedMs = OldestOf(*byClass);
    }
    lastCount_ = depth.waiting;
    done(depth);
  });
}

void QueueReader::RefreshCount() {
  if (countAsked_.exchange(true)) return;
  thread_.Post([this](PageQueue& queue) {
    countAsked_ = false;
    Count(queue);
  });
}

std::int64_t QueueReader::Count(PageQueue& queue) {
  const std::int64_t count = queue.CountWaiting();
  lastCount_ = count;
  return count;
}

void QueueReader::ReadEach(std::deque<Read>& reads) {
  for (const Read& read : reads) {
    if (beforeEachRead_) beforeEachRead_();
    read(*queue_);
  }
}

}  // namespace kestrani
