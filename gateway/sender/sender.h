// The sender: the one owner of the transmitter's port, on a thread of its own, working through
// the queue one frame at a time.
//
// It opens the port and keeps it open. It takes the due page the queue gives first (the highest
// class, within it the oldest), writes its frame (the same frame and line settings as kestrani),
// waits for the answer (link/transmitter_answer.h, up to the answer timeout) and records the
// attempt: confirmed is done; refused and unconfirmed wait for a retry after a pause that starts
// at the class's first pause and doubles up to its longest, until the class's attempts are used
// up (failed; 0 attempts: no limit) or the page's expiry comes first (expired). The policy of a
// class is asked for at each frame, so a reload of the config counts from the next one.
//
// When the class of the page taken joins pages (its policy's merge; never alarm or high), and the
// page is not tracked (no pass code: a client that tracks a page waits for its own frame's answer),
// the waiting due untracked pages of the same class and pager are taken with it, in the order of
// acceptance, as many as fit whole beside it (joined_text.h), and go on air in its frame, their
// texts after its text with " | " between. The frame's one answer is an attempt of each of its
// pages, each planned on its own attempts and expiry; each joined page's attempt names the first
// page's id (sentWith).
//
// When the port cannot be opened, or its line goes while a frame is sent, no attempt is counted:
// every page of the frame waits again, the sender says so once in the log and tries the port
// again after 1 s, doubling to 30 s, and carries on in order when the port is back.
//
// It blocks between frames (until the next due time, a Nudge or Stop) and never sleeps while a
// page is due. The log has a line for each frame (the ids, the address, the message's length,
// the outcome, the answer's bytes in hex, where each page stands) and each expired page, never a
// message text.
//
// Nudge wakes it when a page was added. Stop takes no further page, lets the frame in flight
// finish (its answer wait is bounded by the answer timeout) and joins the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/common/log.h"
#include "gateway/page/priority.h"
#include "gateway/queue/page_queue.h"

namespace kestrani {

class Metrics;
class TransmitterPort;
struct TransmitterAnswer;

struct SenderSettings {
  std::string device;  // as SEROPEN takes it: "COM<n>" or an absolute device path
  std::int32_t answerTimeoutMs = 10000;
  // The policy of each class (its attempts, retry pauses and joining), asked for at each frame.
  // Empty: every class gets attempts and the retry pauses below, and no pages are joined.
  std::function<ClassPolicy(Priority)> classPolicy;
  std::int32_t attempts = 5;
  // The pauses of RetryPauseMs and PortRetryPauseMs; other values only for tests.
  UnixMs retryPauseFirstMs = 2000;
  UnixMs retryPauseMostMs = 300000;
  UnixMs portPauseFirstMs = 1000;
  UnixMs portPauseMostMs = 30000;
  // Counts each attempt's result and each page that ends (confirmed, failed, expired); not owned.
  Metrics* metrics = nullptr;
};

// The pause before retry number n (1 for the first retry): 2 s doubling, at most 5 min.
UnixMs RetryPauseMs(std::int32_t retry);
// The pause before the port's try number n after it was lost: 1 s doubling, at most 30 s.
UnixMs PortRetryPauseMs(std::int32_t retry);

class Sender {
 public:
  Sender(SenderSettings settings, std::unique_ptr<PageQueue> queue, Log& log);
  ~Sender();  // Stop()
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  void Start();
  void Nudge();
  void Stop();

  bool PortOpen() const { return portOpen_.load(); }
  UnixMs LastConfirmedMs() const { return lastConfirmedMs_.load(); }

 private:
  void Run();
  void Raise(bool& flag);  // sets a flag of the mutex's and wakes the thread
  bool StopRequested();
  void WaitUntil(UnixMs dueMs);
  void WaitForWork(UnixMs takenAtMs);
  void ExpireOverdue(UnixMs nowMs);
  bool EnsurePort(UnixMs nowMs);
  void PortLost(const std::string& reason);
  ClassPolicy PolicyOf(Priority priority) const;
  std::vector<StoredPage> TakeFrame(const StoredPage& lead, const ClassPolicy& policy,
                                    UnixMs nowMs);
  void SendFrame(std::vector<StoredPage> pages, const ClassPolicy& policy);
  void ReturnUnsent(const StoredPage& page);
  void Record(const std::vector<StoredPage>& pages, const ClassPolicy& policy, std::size_t bytes,
              const TransmitterAnswer& answer);
  std::string RecordOne(const StoredPage& page, const ClassPolicy& policy, const Attempt& attempt);
  void Count(const StoredPage& page, const Attempt& attempt, bool recorded, PageState state) const;

  SenderSettings settings_;
  std::unique_ptr<PageQueue> queue_;
  Log& log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool nudged_ = false;
  bool stopping_ = false;
  std::atomic<bool> portOpen_{false};
  std::atomic<UnixMs> lastConfirmedMs_{0};
  std::thread thread_;

  // The sender thread's own.
  std::unique_ptr<TransmitterPort> port_;
  std::int32_t portTries_ = 0;  // failed opens since the port was lost
  bool portLossLogged_ = false;
  UnixMs nextPortTryMs_ = 0;
  UnixMs nextExpirySweepMs_ = 0;
  bool queueTroubleLogged_ = false;
};

}  // namespace kestrani
