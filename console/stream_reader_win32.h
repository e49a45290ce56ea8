// Standard input that is not a console (a pipe, a file, a device), read ahead on a thread.
//
// A pipe cannot be asked, on every system this runs on, whether bytes wait without reading them
// (Wine refuses PeekNamedPipe on the pipes of its host), so a thread blocks in the read instead
// and tells through an event when bytes or the end are there. It holds at most a few kilobytes
// ahead and then waits for room. The end of the input is the writer closing its end, the end of
// a file, or a failed read; a thread that cannot start is the end at once.
//
// There is one reader at a time in the process. For gives the reader of an input: the one that
// reads it already, with what it has read ahead (and its end, when that came and was not taken),
// or else a new one, once the old one is stopped. An old reader blocked in a read that cannot be
// cancelled (the pipes of Wine's host) ends by itself when that read returns, and keeps nothing
// from it; such a reader, like the current one when the process ends, is never destroyed, since
// its thread may still use it.
#pragma once

#include <windows.h>

#include <string>

namespace kestrani {

class StreamReader {
 public:
  static StreamReader* For(HANDLE input);

  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Moves the bytes that came into bytes; true once the input has ended and all was taken.
  bool Take(std::string& bytes);

  // Waits until bytes or the end are there, at most the given time. False when it cannot wait.
  bool Wait(DWORD milliseconds);

 private:
  explicit StreamReader(HANDLE input);
  ~StreamReader();

  void StartThread();
  bool ReadsOn(HANDLE input);
  bool Stop();

  static DWORD WINAPI Run(void* self);
  void ReadUntilEnd();
  bool KeepRead(const char* chunk, DWORD count);

  HANDLE input_;
  HANDLE ready_;  // set while bytes or the end wait to be taken
  HANDLE thread_ = nullptr;
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE roomFreed_ = CONDITION_VARIABLE_INIT;
  std::string waiting_;
  bool ended_ = false;
  bool stopped_ = false;
};

}  // namespace kestrani
