#include "gateway/queue_writer.h"

#include <iterator>
#include <utility>

namespace kestrani {

QueueWriter::QueueWriter(std::unique_ptr<PageQueue> queue, UnixMs lifetimeMs,
                         std::function<void()> onCommitted)
    : queue_(std::move(queue)), lifetimeMs_(lifetimeMs), onCommitted_(std::move(onCommitted)) {
  thread_ = std::thread([this] { Run(); });
}

QueueWriter::~QueueWriter() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void QueueWriter::Submit(std::vector<NewPage> pages, Done done) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back({std::move(pages), std::move(done)});
  }
  wake_.notify_one();
}

void QueueWriter::Run() {
  for (;;) {
    std::deque<Request> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;  // stopping, and everything is committed
      batch.swap(waiting_);
    }
    Commit(batch);
  }
}

void QueueWriter::Commit(std::deque<Request>& batch) {
  if (batch.size() > 1 && CommitTogether(batch)) return;
  for (Request& request : batch) {
    // Alone, each request stands or falls by itself.
    const auto ids = queue_->Add(request.pages, NowUnixMs(), lifetimeMs_);
    if (ids) Committed();
    Answer(request, ids, ids ? std::string() : queue_->LastError());
  }
}

bool QueueWriter::CommitTogether(std::deque<Request>& batch) {
  std::vector<NewPage> pages;
  for (Request& request : batch) {
    std::move(request.pages.begin(), request.pages.end(), std::back_inserter(pages));
  }
  const auto ids = queue_->Add(pages, NowUnixMs(), lifetimeMs_);
  if (!ids) {
    // Put the pages back for the commits one by one.
    auto next = pages.begin();
    for (Request& request : batch) {
      std::move(next, next + static_cast<std::ptrdiff_t>(request.pages.size()),
                request.pages.begin());
      next += static_cast<std::ptrdiff_t>(request.pages.size());
    }
    return false;
  }
  Committed();
  auto next = ids->begin();
  for (Request& request : batch) {
    const auto end = next + static_cast<std::ptrdiff_t>(request.pages.size());
    Answer(request, std::vector<std::int64_t>(next, end), std::string());
    next = end;
  }
  return true;
}

void QueueWriter::Committed() {
  if (onCommitted_) onCommitted_();
}

void QueueWriter::Answer(Request& request, const std::optional<std::vector<std::int64_t>>& ids,
                         const std::string& reason) {
  if (request.done) request.done(ids, reason);
}

}  // namespace kestrani
