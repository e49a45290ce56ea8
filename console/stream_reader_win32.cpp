#include "console/stream_reader_win32.h"

namespace {

constexpr DWORD kMostStreamBytes = 4096;

}  // namespace

StreamReader* StreamReader::Start(HANDLE input) {
  auto* reader = new StreamReader(input);
  HANDLE thread = reader->ready_ ? CreateThread(nullptr, 0, Run, reader, 0, nullptr) : nullptr;
  if (thread == nullptr) {
    reader->ended_ = true;
  } else {
    CloseHandle(thread);
  }
  return reader;
}

StreamReader::StreamReader(HANDLE input)
    : input_(input), ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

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
    if (!ok || count == 0) {
      ended_ = true;  // the writer closed its end, the file ended, or the read failed
      SetEvent(ready_);
      ReleaseSRWLockExclusive(&lock_);
      return;
    }
    waiting_.append(chunk, count);
    SetEvent(ready_);
    while (waiting_.size() >= kMostStreamBytes) {
      SleepConditionVariableSRW(&roomFreed_, &lock_, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&lock_);
  }
}
