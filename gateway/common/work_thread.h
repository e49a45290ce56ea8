// A thread of its own that works through the items handed to it from any thread, in the order
// they came. Each time it wakes, the handler gets every item waiting then, as one batch (a
// writer commits them together; a reader takes them one by one). The destructor lets the thread
// finish every item handed over before it, then joins it. Declare it as the last member of its
// owner, so that it starts after and stops before the members its handler uses.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace kestrani {

template <typename Item>
class WorkThread {
 public:
  using Handler = std::function<void(std::deque<Item>& batch)>;

  explicit WorkThread(Handler handler) : handler_(std::move(handler)), thread_([this] { Run(); }) {}

  ~WorkThread() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  WorkThread(const WorkThread&) = delete;
  WorkThread& operator=(const WorkThread&) = delete;

  void Post(Item item) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(std::move(item));
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::deque<Item> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopping, and every item is done
        batch.swap(waiting_);
      }
      handler_(batch);
    }
  }

  Handler handler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> waiting_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts when everything above is ready
};

}  // namespace kestrani
