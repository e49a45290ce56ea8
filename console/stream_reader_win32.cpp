#include "console/stream_reader_win32.h"

namespace kestrani {

namespace {

constexpr DWORD kMostStreamBytes = 4096;
constexpr int kStopTries = 10;
constexpr DWORD kStopSliceMs = 10;

}  // namespace

StreamReader* StreamReader::For(HANDLE input) {
  static StreamReader* current = nullptr;
  if (current != nullptr && current->ReadsOn(input)) return current;
  if (current != nullptr && current->Stop()) delete current;
  current = new StreamReader(input);
  current->StartThread();
  return current;
}

StreamReader::StreamReader(HANDLE input)
    : input_(input), ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

StreamReader::~StreamReader() {
  if (thread_ != nullptr) CloseHandle(thread_);
  if (ready_ != nullptr) CloseHandle(ready_);
}

void StreamReader::StartThread() {
  if (ready_ != nullptr) thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  if (thread_ == nullptr) ended_ = true;
}

// Reading this input, or holding what it read before its end.
bool StreamReader::ReadsOn(HANDLE input) {
  AcquireSRWLockExclusive(&lock_);
  const bool reads = input_ == input && (!ended_ || !waiting_.empty());
  ReleaseSRWLockExclusive(&lock_);
  return reads;
}

// Tells the thread to end and waits a moment for it; false when it is still blocked in a read.
bool StreamReader::Stop() {
  if (thread_ == nullptr) return true;
  AcquireSRWLockExclusive(&lock_);
  stopped_ = true;
  ReleaseSRWLockExclusive(&lock_);
  WakeConditionVariable(&roomFreed_);
  for (int tries = 0; tries < kStopTries; ++tries) {
    CancelSynchronousIo(thread_);  // fails when the thread is not in a read: it ends by itself
    if (WaitForSingleObject(thread_, kStopSliceMs) == WAIT_OBJECT_0) return true;
  }
  return false;
}

bool StreamReader::Take(std::string& bytes) {
  AcquireSRWLockExclusive(&lock_);
  bytes.swap(waiting_);
  waiting_.clear();
  const bool ended = ended_;
  if (!ended) ResetEvent(ready_);
  ReleaseSRWLockExclusive(&lock_);
  WakeConditionVariable(&roomFreed_);
  return ended;
}

bool StreamReader::Wait(DWORD milliseconds) {
  return ready_ != nullptr && WaitForSingleObject(ready_, milliseconds) != WAIT_FAILED;
}

DWORD WINAPI StreamReader::Run(void* self) {
  static_cast<StreamReader*>(self)->ReadUntilEnd();
  return 0;
}

void StreamReader::ReadUntilEnd() {
  char chunk[kMostStreamBytes];
  for (;;) {
    DWORD count = 0;
    const BOOL ok = ReadFile(input_, chunk, sizeof chunk, &count, nullptr);
    AcquireSRWLockExclusive(&lock_);
    const bool goOn = !stopped_ && KeepRead(chunk, ok ? count : 0);
    ReleaseSRWLockExclusive(&lock_);
    if (!goOn) return;
  }
}

// With the lock held: keeps what a read brought, or marks the end, and then waits for room.
// False when the thread is done.
bool StreamReader::KeepRead(const char* chunk, DWORD count) {
  if (count == 0) {
    ended_ = true;  // the writer closed its end, the file ended, or the read failed
    SetEvent(ready_);
    return false;
  }
  waiting_.append(chunk, count);
  SetEvent(ready_);
  while (waiting_.size() >= kMostStreamBytes && !stopped_) {
    SleepConditionVariableSRW(&roomFreed_, &lock_, INFINITE, 0);
  }
  return !stopped_;
}

}  // namespace kestrani
