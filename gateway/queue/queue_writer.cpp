#include "gateway/queue/queue_writer.h"

#include <chrono>
#include <optional>
#include <utility>

namespace kestrani {

QueueWriter::QueueWriter(std::unique_ptr<PageQueue> queue, UnixMs lifetimeMs,
                         std::function<void()> onCommitted)
    : queue_(std::move(queue)),
      lifetimeMs_(lifetimeMs),
      onCommitted_(std::move(onCommitted)),
      thread_([this](std::deque<Request>& batch) {
        Work(batch);
        ForgetOldKeys();
      }) {}

QueueWriter::~QueueWriter() = default;

void QueueWriter::Submit(std::vector<NewPage> pages, Done done) {
  thread_.Post({std::move(pages), std::move(done), {}, nullptr, std::nullopt});
}

void QueueWriter::SubmitOnce(std::vector<NewPage> pages, RequestKey key, KeyedDone done) {
  thread_.Post({std::move(pages), nullptr, std::move(key), std::move(done), std::nullopt});
}

void QueueWriter::Cancel(std::string input, std::string reference, Done done) {
  thread_.Post({{}, std::move(done), {}, nullptr, Call{std::move(input), std::move(reference)}});
}

void QueueWriter::Work(std::deque<Request>& batch) {
  std::deque<Request> adds;
  for (Request& request : batch) {
    if (!request.cancel) {
      adds.push_back(std::move(request));
      continue;
    }
    Commit(adds);
    adds.clear();
    CancelCall(request);
  }
  Commit(adds);
}

void QueueWriter::CancelCall(Request& request) {
  const std::optional<std::vector<std::int64_t>> ids =
      queue_->CancelWaiting(request.cancel->input, request.cancel->reference);
  if (request.done) request.done(ids, ids ? std::string() : queue_->LastError());
}

void QueueWriter::Commit(std::deque<Request>& batch) {
  if (batch.size() > 1 && CommitTogether(batch)) return;
  for (Request& request : batch) {
    // Alone, each request stands or falls by itself.
    auto added = queue_->AddAll({ToAdd(request)}, NowUnixMs(), lifetimeMs_);
    if (added) Committed();
    Answer(request, added ? std::optional<Added>(std::move(added->front())) : std::nullopt,
           added ? std::string() : queue_->LastError());
  }
}

bool QueueWriter::CommitTogether(std::deque<Request>& batch) {
  std::vector<AddRequest> requests;
  requests.reserve(batch.size());
  for (const Request& request : batch) requests.push_back(ToAdd(request));
  auto added = queue_->AddAll(requests, NowUnixMs(), lifetimeMs_);
  if (!added) return false;
  Committed();
  for (std::size_t i = 0; i < batch.size(); ++i) {
    Answer(batch[i], std::move((*added)[i]), std::string());
  }
  return true;
}

void QueueWriter::Committed() {
  if (onCommitted_) onCommitted_();
}

void QueueWriter::ForgetOldKeys() {
  // By the steady clock, so that a step of the system clock cannot hold the forgetting back.
  const auto now = std::chrono::steady_clock::now();
  if (forgotOnce_ && now - lastForget_ < std::chrono::minutes(1)) return;
  forgotOnce_ = true;
  lastForget_ = now;
  queue_->ForgetKeys(NowUnixMs());  // a failure is tried again a minute later
}

AddRequest QueueWriter::ToAdd(const Request& request) {
  return AddRequest{&request.pages, request.key.key, request.key.windowMs};
}

void QueueWriter::Answer(Request& request, const std::optional<Added>& added,
                         const std::string& reason) {
  std::optional<std::vector<std::int64_t>> ids;
  if (added) ids = added->ids;
  if (request.keyedDone) request.keyedDone(ids, added && added->duplicate, reason);
  if (request.done) request.done(ids, reason);
}

}  // namespace kestrani
