#include "gateway/queue/queue_reader.h"

#include <utility>

namespace kestrani {

QueueReader::QueueReader(std::unique_ptr<PageQueue> queue, std::function<void()> beforeEachRead)
    : queue_(std::move(queue)), beforeEachRead_(std::move(beforeEachRead)) {
  Count(*queue_);  // at start, before any thread reads
  thread_ = std::thread([this] { Run(); });
}

QueueReader::~QueueReader() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void QueueReader::FindPage(std::int64_t id, std::function<void(FoundPage)> done) {
  Enqueue([id, done = std::move(done)](PageQueue& queue) {
    FoundPage found;
    found.page = queue.Find(id);
    if (found.page) found.attempts = queue.AttemptsOf(id);
    done(std::move(found));
  });
}

void QueueReader::ReadDepth(std::function<void(Depth)> done) {
  Enqueue([this, done = std::move(done)](PageQueue& queue) {
    Depth depth;
    depth.waiting = Count(queue);
    depth.oldestAcceptedMs = queue.OldestWaitingAcceptedMs();
    done(depth);
  });
}

void QueueReader::RefreshCount() {
  if (countAsked_.exchange(true)) return;
  Enqueue([this](PageQueue& queue) {
    countAsked_ = false;
    Count(queue);
  });
}

std::int64_t QueueReader::Count(PageQueue& queue) {
  const std::int64_t count = queue.CountWaiting();
  lastCount_ = count;
  return count;
}

void QueueReader::Enqueue(Read read) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    reads_.push_back(std::move(read));
  }
  wake_.notify_one();
}

void QueueReader::Run() {
  for (;;) {
    Read read;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !reads_.empty(); });
      if (reads_.empty()) return;
      read = std::move(reads_.front());
      reads_.pop_front();
    }
    if (beforeEachRead_) beforeEachRead_();
    read(*queue_);
  }
}

}  // namespace kestrani
